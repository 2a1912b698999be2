# cmake -P script: builds the parent project in parent/, which adds the kit in
# SOURCE_DIR by BY (add_subdirectory, or FetchContent from a git repository
# that holds SOURCE_DIR's files as they are now, on its branch main), with
# NORV_INSTALL set to INSTALL unless that is "default". Runs its consumer and
# checks that only the kit's libraries joined the parent's build: none of the
# kit's tests, benchmarks or examples, and its install rules only when asked
# for.
include(${CMAKE_CURRENT_LIST_DIR}/PackageChecks.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
set(build ${WORK_DIR}/build)
set(install_option)
if(NOT INSTALL STREQUAL "default")
    set(install_option -DNORV_INSTALL=${INSTALL})
endif()
set(repository_option)
if(BY STREQUAL "FetchContent")
    # A commit of the source tree's files, uncommitted changes included,
    # made in a repository of the test's own: the tree is only read.
    set(repository ${WORK_DIR}/repository)
    set(git git -C ${repository} -c user.name=norv -c user.email=norv@localhost)
    norv_run(git init -q -b main ${repository})
    norv_run(${git} --work-tree=${SOURCE_DIR} add -A)
    norv_run(${git} commit -q -m "the kit's source tree")
    set(repository_option -DNORV_DEBUGKIT_REPOSITORY=${repository})
endif()
norv_run(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/parent -B ${build} -G Ninja
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_SHARED_LINKER_FLAGS=${LINKER_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
    -DCMAKE_INSTALL_LIBDIR=${LIBDIR}
    -DNORV_DEBUGKIT_SOURCE=${SOURCE_DIR}
    -DNORV_DEBUGKIT_BY=${BY}
    ${repository_option}
    ${install_option})
norv_run(${CMAKE_COMMAND} --build ${build})
norv_run_consumer(${build}/consumer ${build}/logs)

file(STRINGS ${build}/kit-targets.txt targets)
set(expected_targets debugmgr_interface norv_debugkit norv_debugkit_objects pelmbaseutil
    pelmbaseutil_base pelmbaseutil_syslog)
if(NOT targets STREQUAL expected_targets)
    list(JOIN targets " " targets)
    message(FATAL_ERROR "the kit added the targets ${targets}; expected ${expected_targets}")
endif()

execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${build} --show-only
    OUTPUT_VARIABLE tests COMMAND_ERROR_IS_FATAL ANY)
if(NOT tests MATCHES "Total Tests: 0\n")
    message(FATAL_ERROR "the kit's tests joined the parent's:\n${tests}")
endif()

set(prefix ${WORK_DIR}/prefix)
norv_run(${CMAKE_COMMAND} --install ${build} --prefix ${prefix})
set(expected_files bin/consumer)
if(INSTALL STREQUAL "ON")
    norv_component_files(kit_files ${NORV_LIBRARY_COMPONENTS})
    list(APPEND expected_files ${kit_files})
endif()
norv_check_installed_files(${prefix} ${expected_files})

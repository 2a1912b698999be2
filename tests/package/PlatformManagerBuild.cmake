# cmake -P script: builds the kit against a trace manager library of the
# platform's, here a copy of the project's trace manager built and installed on
# its own, and checks that the kit's build makes or installs no trace manager
# of its own and that the consumer works against the result.
include(${CMAKE_CURRENT_LIST_DIR}/PackageChecks.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
set(compiler
    -G Ninja
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_SHARED_LINKER_FLAGS=${LINKER_FLAGS}"
    -DCMAKE_INSTALL_LIBDIR=${LIBDIR}
    -DNORV_WARNINGS_AS_ERRORS=ON
    -DNORV_BUILD_TESTS=OFF -DNORV_BUILD_BENCHMARKS=OFF -DNORV_BUILD_EXAMPLES=OFF)

# The platform's library, in a place of its own.
set(platform ${WORK_DIR}/platform)
norv_run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/platform-build ${compiler})
norv_run(${CMAKE_COMMAND} --build ${WORK_DIR}/platform-build --target pelmbaseutil)
foreach(component IN ITEMS pelmbaseutil pelmbaseutil-dev)
    norv_run(${CMAKE_COMMAND} --install ${WORK_DIR}/platform-build --component ${component}
        --prefix ${platform})
endforeach()

set(kit_build ${WORK_DIR}/kit-build)
norv_expect_failure("paths must be absolute"
    ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/relative-path-build ${compiler}
    -DNORV_PELMBASEUTIL_LIBRARY:FILEPATH=${LIBDIR}/libpelmbaseutil.so)
norv_run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${kit_build} ${compiler}
    -DNORV_PELMBASEUTIL_LIBRARY=${platform}/${LIBDIR}/libpelmbaseutil.so
    -DNORV_PELMBASEUTIL_INCLUDE_DIR=${platform}/include)
norv_run(${CMAKE_COMMAND} --build ${kit_build})
file(GLOB_RECURSE own_manager ${kit_build}/libpelmbaseutil*)
if(own_manager)
    message(FATAL_ERROR "a trace manager of the project's own was built: ${own_manager}")
endif()

set(prefix ${WORK_DIR}/prefix)
norv_run(${CMAKE_COMMAND} --install ${kit_build} --prefix ${prefix})
norv_component_files(kit_files debugkit debugkit-dev)
norv_check_installed_files(${prefix} ${kit_files}
    ${LIBDIR}/cmake/NorvDebugKit/NorvPlatformManager.cmake)

norv_build_and_run_consumer(${prefix} ${WORK_DIR} ${platform}/${LIBDIR})

# Once the platform's library is gone, the package says so instead of giving
# a target that cannot link.
file(RENAME ${platform}/${LIBDIR} ${platform}/moved)
norv_configure_consumer(configure ${prefix} ${WORK_DIR}/consumer-without-platform)
norv_expect_failure("pelmbaseutil library was not found" ${configure})

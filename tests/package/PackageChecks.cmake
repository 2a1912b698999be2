# Helpers of the package tests (cmake -P scripts). They read these variables:
# CXX_COMPILER, CXX_FLAGS, LINKER_FLAGS, BUILD_TYPE: how the project itself
# was built; VERSION: its version; CONSUMER_SOURCE: examples/consumer; LIBDIR:
# the installed library folder, relative to the prefix.

string(REGEX MATCH "^[0-9]+" norv_major "${VERSION}")

# norv_run(COMMAND...): runs the command; stops the test when it fails.
function(norv_run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "failed (${result}): ${command}")
    endif()
endfunction()

# norv_expect_failure(PATTERN COMMAND...): runs the command; stops the test
# unless it fails with PATTERN in its output, read with blanks and line breaks
# as single blanks.
function(norv_expect_failure pattern)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    # CMake wraps its messages' lines.
    string(REGEX REPLACE "[ \t\n]+" " " flat_output "${output}")
    if(result EQUAL 0 OR NOT flat_output MATCHES "${pattern}")
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "expected to fail with \"${pattern}\": ${command}\n${output}")
    endif()
endfunction()

# norv_configure_consumer(VAR PREFIX BUILD_DIR): sets VAR to the command that
# configures the consumer's CMake project against the package in PREFIX, or
# the system's when PREFIX is empty.
function(norv_configure_consumer var prefix build_dir)
    set(prefix_path)
    if(prefix)
        set(prefix_path -DCMAKE_PREFIX_PATH=${prefix})
    endif()
    set(${var} ${CMAKE_COMMAND} -S ${CONSUMER_SOURCE} -B ${build_dir} -G Ninja ${prefix_path}
        -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
        "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
        "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
        PARENT_SCOPE)
endfunction()

# norv_check_installed_files(PREFIX FILE...): PREFIX holds exactly these
# files and links, relative to it.
function(norv_check_installed_files prefix)
    file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${prefix} ${prefix}/*)
    list(SORT found)
    set(expected ${ARGN})
    list(SORT expected)
    if(NOT found STREQUAL expected)
        list(JOIN found "\n  " found)
        list(JOIN expected "\n  " expected)
        message(FATAL_ERROR "installed files differ\nfound:\n  ${found}\nexpected:\n  ${expected}")
    endif()
endfunction()

# norv_expect_lines(FILE REGEX...): FILE has one line per REGEX, in order,
# each matching its REGEX after the time stamp.
function(norv_expect_lines file)
    file(STRINGS ${file} lines)
    list(LENGTH lines count)
    list(LENGTH ARGN expected_count)
    if(NOT count EQUAL expected_count)
        list(JOIN lines "\n  " lines)
        message(FATAL_ERROR "${file}: ${count} lines, expected ${expected_count}:\n  ${lines}")
    endif()
    foreach(line pattern IN ZIP_LISTS lines ARGN)
        if(NOT line MATCHES "^[0-9-]+ [0-9:.]+ ${pattern}$")
            message(FATAL_ERROR "${file}: the line\n  ${line}\ndoes not match\n  ${pattern}")
        endif()
    endforeach()
endfunction()

# norv_run_consumer(PROGRAM FOLDER [LIBRARY_PATH]): runs the consumer program
# with FOLDER for its logs and checks what it wrote there.
function(norv_run_consumer program folder)
    file(REMOVE_RECURSE ${folder})
    file(MAKE_DIRECTORY ${folder})
    set(environment)
    if(ARGC GREATER 2)
        set(environment ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${ARGV2})
    endif()
    norv_run(${environment} ${program} ${folder})
    set(sender "\\[Shop Orders\\]")
    norv_expect_lines(${folder}/shop.log
        "\\[info\\] ${sender} PelmDebugMgr::Instance\\(\\)->IsInit\\(\\) has not inited: Shop_Orders"
        "\\[info\\] ${sender} starting"
        "\\[warning\\] ${sender} 3 orders waiting"
        "\\[error\\] ${sender} cannot reach the ledger FileName: [^ ]*main\\.cpp FileLine: [0-9]+ ErrCode: 111")
    norv_expect_lines(${folder}/audit.log "\\[error\\] ${sender} payment refused")
endfunction()

# norv_pkg_config(VAR PREFIX ARG...): sets VAR to what pkg-config prints for
# ARG... with the pkg-config files installed in PREFIX, or the system's when
# PREFIX is empty.
function(norv_pkg_config var prefix)
    set(environment)
    if(prefix)
        set(environment ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig)
    endif()
    execute_process(COMMAND ${environment} pkg-config ${ARGN}
        OUTPUT_VARIABLE output OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set(${var} "${output}" PARENT_SCOPE)
endfunction()

# norv_build_and_run_consumer(PREFIX WORK_DIR [LIBRARY_PATH]): builds the
# consumer against the package installed in PREFIX (the system's when it is
# empty) twice, with its CMake project and with a plain compiler line from
# pkg-config, and runs both. LIBRARY_PATH is where the loader finds the trace
# manager library when it is not in PREFIX.
function(norv_build_and_run_consumer prefix work_dir)
    set(library_path ${ARGN})

    set(build ${work_dir}/consumer-cmake)
    norv_configure_consumer(configure "${prefix}" ${build})
    norv_run(${configure})
    norv_run(${CMAKE_COMMAND} --build ${build})
    norv_run_consumer(${build}/consumer ${build}/logs ${library_path})

    set(build ${work_dir}/consumer-pkg-config)
    file(MAKE_DIRECTORY ${build})
    norv_pkg_config(flags "${prefix}" --cflags --libs norv-debugkit)
    set(run_path)
    if(prefix)
        # A prefix outside the loader's search path.
        norv_pkg_config(libdir "${prefix}" --variable=libdir norv-debugkit)
        set(run_path -Wl,-rpath,${libdir})
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
    separate_arguments(linker_flags UNIX_COMMAND "${LINKER_FLAGS}")
    # The installed headers must also be clean for a user's strict warnings.
    norv_run(${CXX_COMPILER} ${cxx_flags} -std=c++17 -Wall -Wextra -Wpedantic -Werror
        ${CONSUMER_SOURCE}/main.cpp ${flags} ${linker_flags} ${run_path} -o ${build}/consumer)
    norv_run_consumer(${build}/consumer ${build}/logs ${library_path})
endfunction()

# norv_export_config(VAR): the build type as the names of installed export
# files give it.
function(norv_export_config var)
    string(TOLOWER "${BUILD_TYPE}" config)
    if(NOT config)
        set(config noconfig)
    endif()
    set(${var} ${config} PARENT_SCOPE)
endfunction()

# The install components, and the Debian package each one makes. A parent
# project that builds the kit gets the libraries' components only.
set(NORV_LIBRARY_COMPONENTS debugkit debugkit-dev pelmbaseutil pelmbaseutil-dev)
set(NORV_COMPONENTS ${NORV_LIBRARY_COMPONENTS} norv-trace)
set(NORV_PACKAGE_debugkit libnorv-debugkit${norv_major})
set(NORV_PACKAGE_debugkit-dev libnorv-debugkit-dev)
set(NORV_PACKAGE_pelmbaseutil libnorv-pelmbaseutil-standin${norv_major})
set(NORV_PACKAGE_pelmbaseutil-dev libnorv-pelmbaseutil-standin-dev)
set(NORV_PACKAGE_norv-trace norv-trace)

# norv_component_files(VAR COMPONENT...): the files and links that the install
# components install, relative to the prefix.
function(norv_component_files var)
    norv_export_config(config)
    set(package ${LIBDIR}/cmake/NorvDebugKit)
    set(kit_lib ${LIBDIR}/libnorv_debugkit.so)
    set(manager_lib ${LIBDIR}/libpelmbaseutil.so)
    set(files_debugkit ${kit_lib}.${norv_major} ${kit_lib}.${VERSION})
    set(files_debugkit-dev
        include/norv/DebugKit.h
        include/norv/DebugKitExport.h
        ${kit_lib}
        ${package}/NorvDebugKitConfig.cmake
        ${package}/NorvDebugKitConfigVersion.cmake
        ${package}/NorvDebugKitTargets.cmake
        ${package}/NorvDebugKitTargets-${config}.cmake
        ${LIBDIR}/pkgconfig/norv-debugkit.pc)
    set(files_pelmbaseutil ${manager_lib}.${norv_major} ${manager_lib}.${VERSION})
    set(files_pelmbaseutil-dev
        include/pelmbaseutil/DebugMgrControl.h
        include/pelmbaseutil/DebugMgrOptions.h
        include/pelmbaseutil/DebugMgrStats.h
        include/pelmbaseutil/TraceFields.h
        include/debugmgr/PelmDebugMgr.h
        ${manager_lib}
        ${package}/NorvDebugKitPelmbaseutilTargets.cmake
        ${package}/NorvDebugKitPelmbaseutilTargets-${config}.cmake)
    set(files_norv-trace bin/norv-trace share/man/man1/norv-trace.1.gz)
    set(files)
    foreach(component IN LISTS ARGN)
        if(NOT DEFINED files_${component})
            message(FATAL_ERROR "no install component \"${component}\"")
        endif()
        set(doc share/doc/${NORV_PACKAGE_${component}})
        list(APPEND files ${files_${component}} ${doc}/copyright ${doc}/changelog.gz)
    endforeach()
    set(${var} ${files} PARENT_SCOPE)
endfunction()

# cmake -P script: installs the build in BUILD_DIR into a scratch prefix,
# checks what was installed, in all and by install component, then builds the
# consumer against it with CMake and with pkg-config and runs both.
include(${CMAKE_CURRENT_LIST_DIR}/PackageChecks.cmake)

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
norv_run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
norv_component_files(all_files ${NORV_COMPONENTS})
norv_check_installed_files(${prefix} ${all_files})

# Each component installs its own part: a runtime component its shared library
# and SONAME link, a development component the rest.
foreach(component IN LISTS NORV_COMPONENTS)
    set(component_prefix ${WORK_DIR}/component-${component})
    norv_run(${CMAKE_COMMAND} --install ${BUILD_DIR} --component ${component}
        --prefix ${component_prefix})
    norv_component_files(component_files ${component})
    norv_check_installed_files(${component_prefix} ${component_files})
endforeach()

execute_process(COMMAND readelf -d ${prefix}/${LIBDIR}/libnorv_debugkit.so
    OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
if(NOT dynamic MATCHES "Library soname: \\[libnorv_debugkit\\.so\\.${norv_major}\\]")
    message(FATAL_ERROR "libnorv_debugkit.so lacks the SONAME libnorv_debugkit.so.${norv_major}:\n${dynamic}")
endif()
norv_pkg_config(pc_version ${prefix} --modversion norv-debugkit)
if(NOT pc_version STREQUAL VERSION)
    message(FATAL_ERROR "norv-debugkit.pc gives version \"${pc_version}\", expected \"${VERSION}\"")
endif()
# The kit's header includes ACE's, so the pkg-config file must require ACE:
# its headers being on the default path would hide the omission here.
norv_pkg_config(pc_requires ${prefix} --print-requires norv-debugkit)
if(NOT pc_requires STREQUAL "ACE")
    message(FATAL_ERROR "norv-debugkit.pc requires \"${pc_requires}\", expected \"ACE\"")
endif()

norv_build_and_run_consumer(${prefix} ${WORK_DIR})

# The installed norv-trace finds the libraries of its prefix, which is outside
# the loader's search path, without LD_LIBRARY_PATH.
set(trace_file ${WORK_DIR}/norv-trace.log)
norv_run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
    NORV_TRACE_DESTINATION=file:${trace_file} ${prefix}/bin/norv-trace installed and found)
norv_expect_lines(${trace_file} "\\[info\\] \\[norv-trace shell\\] installed and found")

# Another major version is not compatible: find_package fails for it.
foreach(version IN ITEMS 0.9 2)
    set(project_dir ${WORK_DIR}/wants-${version})
    file(WRITE ${project_dir}/CMakeLists.txt
        "cmake_minimum_required(VERSION 3.25)\n"
        "project(wants_version LANGUAGES NONE)\n"
        "find_package(NorvDebugKit ${version} CONFIG REQUIRED)\n")
    norv_expect_failure("NorvDebugKit.* compatible with requested version \"${version}\""
        ${CMAKE_COMMAND} -S ${project_dir} -B ${project_dir}/build -DCMAKE_PREFIX_PATH=${prefix})
endforeach()

# The kit's components alone are not a whole package: it says what is missing.
set(kit_only ${WORK_DIR}/kit-only)
foreach(component IN ITEMS debugkit debugkit-dev)
    norv_run(${CMAKE_COMMAND} --install ${BUILD_DIR} --component ${component} --prefix ${kit_only})
endforeach()
norv_configure_consumer(configure ${kit_only} ${WORK_DIR}/consumer-kit-only)
norv_expect_failure("the stand-in trace manager is not installed" ${configure})

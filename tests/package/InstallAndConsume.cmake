# cmake -P script: installs the build in BUILD_DIR into a scratch prefix,
# checks what was installed, then builds the consumer against it with CMake
# and with pkg-config and runs both.
include(${CMAKE_CURRENT_LIST_DIR}/PackageChecks.cmake)

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
norv_run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

norv_kit_package_files(kit_files)
string(REGEX MATCH "^[0-9]+" major ${VERSION})
set(manager_lib ${LIBDIR}/libpelmbaseutil.so)
norv_export_config(config)
norv_check_installed_files(${prefix} ${kit_files}
    ${LIBDIR}/cmake/NorvDebugKit/NorvDebugKitPelmbaseutilTargets.cmake
    ${LIBDIR}/cmake/NorvDebugKit/NorvDebugKitPelmbaseutilTargets-${config}.cmake
    include/pelmbaseutil/DebugMgrControl.h
    include/debugmgr/PelmDebugMgr.h
    ${manager_lib} ${manager_lib}.${major} ${manager_lib}.${VERSION})

execute_process(COMMAND readelf -d ${prefix}/${LIBDIR}/libnorv_debugkit.so
    OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
if(NOT dynamic MATCHES "Library soname: \\[libnorv_debugkit\\.so\\.${major}\\]")
    message(FATAL_ERROR "libnorv_debugkit.so lacks the SONAME libnorv_debugkit.so.${major}:\n${dynamic}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig
        pkg-config --modversion norv-debugkit
    OUTPUT_VARIABLE pc_version OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(NOT pc_version STREQUAL VERSION)
    message(FATAL_ERROR "norv-debugkit.pc gives version \"${pc_version}\", expected \"${VERSION}\"")
endif()

norv_build_and_run_consumer(${prefix} ${WORK_DIR})

# The kit's component alone is not a whole package: it says what is missing.
set(kit_only ${WORK_DIR}/kit-only)
norv_run(${CMAKE_COMMAND} --install ${BUILD_DIR} --component debugkit --prefix ${kit_only})
norv_configure_consumer(configure ${kit_only} ${WORK_DIR}/consumer-kit-only)
norv_expect_failure("the stand-in trace manager is not installed" ${configure})

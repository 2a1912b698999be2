# Debian packages (scripts/package): one per install component, named in
# NorvInstall.cmake. The runtime packages depend on the system libraries that
# dpkg-shlibdeps finds; the kit's runtime package needs the stand-in's, and
# each development package its runtime package at the same version.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME norv-debugkit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "the norv debug kit authors <debugkit@norv.invalid>")
# Each package's description begins with its own summary, not the project's.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${NORV_COMPONENTS})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE norv-debugkit)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The kit's library needs libpelmbaseutil.so.1, and norv-trace both
# libraries, which are not installed while the packages are made:
# dpkg-shlibdeps finds them where they were built.
get_target_property(norv_stand_in_dir pelmbaseutil BINARY_DIR)
get_target_property(norv_kit_dir norv_debugkit BINARY_DIR)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${norv_stand_in_dir} ${norv_kit_dir})

set(norv_kit_about
    "The norv debug kit gives every component of an application one uniform,"
    "thread-safe way to emit diagnostic traces through the process-wide trace"
    "manager PelmDebugMgr of the platform library pelmbaseutil.")
set(norv_stand_in_about
    "A small libpelmbaseutil that implements the members of PelmDebugMgr that"
    "the norv debug kit calls and writes each trace as a line to a file."
    "It stands in for the platform's own trace manager library, so that the kit"
    "can be built, tested and tried without it. It is not that library.")
set(norv_library_part "This package contains the shared library.")
set(norv_trace_about
    "norv-trace sends a message, or each line of standard input, as a trace"
    "through the norv debug kit, in the manner of logger(1), with the trace"
    "manager configured from the same NORV_TRACE_* variables and settings file"
    "as the programs of a deployment, so that its shell scripts write to the"
    "same files at the same levels.")
set(norv_trace_part "This package contains the program and its manual page.")

# norv_debian_package(COMPONENT SECTION SUMMARY ABOUT PART [DEPENDS component...]
#                     [SYSTEM_DEPENDS package...]): the package of COMPONENT.
# ABOUT and PART are lists of lines, the package's description after SUMMARY.
# DEPENDS are components whose packages it needs at the same version,
# SYSTEM_DEPENDS other packages it needs that dpkg-shlibdeps cannot find.
macro(norv_debian_package component section summary about part)
    cmake_parse_arguments(norv_package "" "" "DEPENDS;SYSTEM_DEPENDS" ${ARGN})
    string(TOUPPER ${component} norv_upper)
    string(JOIN "\n" norv_description ${summary} ${${about}} "" ${${part}})
    set(CPACK_DEBIAN_${norv_upper}_PACKAGE_NAME ${NORV_PACKAGE_${component}})
    set(CPACK_DEBIAN_${norv_upper}_PACKAGE_SECTION ${section})
    set(CPACK_DEBIAN_${norv_upper}_DESCRIPTION ${norv_description})
    set(CPACK_COMPONENT_${norv_upper}_DEPENDS ${norv_package_DEPENDS})
    if(norv_package_SYSTEM_DEPENDS)
        string(JOIN ", " CPACK_DEBIAN_${norv_upper}_PACKAGE_DEPENDS ${norv_package_SYSTEM_DEPENDS})
    endif()
    if("${section}" STREQUAL "libs")
        # The loader's cache is refreshed once, after all packages are unpacked.
        set(CPACK_DEBIAN_${norv_upper}_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
    endif()
endmacro()

set(norv_dev_part
    "This package contains the headers, the CMake package NorvDebugKit and the"
    "pkg-config file norv-debugkit.pc.")
set(norv_stand_in_dev_part
    "This package contains the headers and the stand-in's part of the CMake"
    "package NorvDebugKit.")
norv_debian_package(debugkit libs
    "uniform thread-safe diagnostic traces (shared library)"
    norv_kit_about norv_library_part
    DEPENDS pelmbaseutil)
norv_debian_package(debugkit-dev libdevel
    "uniform thread-safe diagnostic traces (development files)"
    norv_kit_about norv_dev_part
    DEPENDS debugkit pelmbaseutil-dev
    SYSTEM_DEPENDS libace-dev pkg-config)
norv_debian_package(pelmbaseutil libs
    "stand-in trace manager for the norv debug kit (shared library)"
    norv_stand_in_about norv_library_part)
norv_debian_package(pelmbaseutil-dev libdevel
    "stand-in trace manager for the norv debug kit (development files)"
    norv_stand_in_about norv_stand_in_dev_part
    DEPENDS pelmbaseutil)
norv_debian_package(norv-trace utils
    "send traces from shell scripts through the norv debug kit"
    norv_trace_about norv_trace_part
    DEPENDS debugkit pelmbaseutil)

include(CPack)

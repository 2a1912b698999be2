# Install rules, split the Debian way into a runtime and a development
# component for each library:
#   debugkit          the kit's shared library with its SONAME link
#   debugkit-dev      the .so link, the headers, the CMake package NorvDebugKit
#                     and the pkg-config file norv-debugkit.pc
#   pelmbaseutil      the stand-in manager's shared library with its SONAME link
#   pelmbaseutil-dev  its .so link, headers and part of the CMake package
#   norv-trace        the command-line sender bin/norv-trace and its man page
# The stand-in's two components are installed by pelmbaseutil/, norv-trace by
# tools/norv-trace/. Each component also installs its copyright file and
# changelog (share/doc/<package>).
include(CMakePackageConfigHelpers)

# The Debian package each component makes (scripts/package). The stand-in's
# names say what it is, so that nobody takes it for the platform's library.
set(NORV_PACKAGE_debugkit libnorv-debugkit${PROJECT_VERSION_MAJOR})
set(NORV_PACKAGE_debugkit-dev libnorv-debugkit-dev)
set(NORV_PACKAGE_pelmbaseutil libnorv-pelmbaseutil-standin${PROJECT_VERSION_MAJOR})
set(NORV_PACKAGE_pelmbaseutil-dev libnorv-pelmbaseutil-standin-dev)
set(NORV_PACKAGE_norv-trace norv-trace)
set(NORV_COMPONENTS debugkit debugkit-dev)
if(NOT NORV_PELMBASEUTIL_LIBRARY)
    list(APPEND NORV_COMPONENTS pelmbaseutil pelmbaseutil-dev)
endif()
if(NORV_BUILD_TOOLS)
    list(APPEND NORV_COMPONENTS norv-trace)
endif()

# The changelog, compressed as Debian wants it: at most, without a name or time
# stamp, so that the same text always gives the same file.
set(norv_changelog ${PROJECT_SOURCE_DIR}/cmake/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${norv_changelog})
execute_process(COMMAND gzip -9nc ${norv_changelog}
    OUTPUT_FILE ${PROJECT_BINARY_DIR}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
foreach(component IN LISTS NORV_COMPONENTS)
    set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${NORV_PACKAGE_${component}})
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${doc_dir} RENAME copyright COMPONENT ${component})
    install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${doc_dir} COMPONENT ${component})
endforeach()

install(TARGETS norv_debugkit EXPORT NorvDebugKitTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT debugkit NAMELINK_COMPONENT debugkit-dev)
install(FILES
    ${PROJECT_SOURCE_DIR}/include/norv/DebugKit.h
    ${PROJECT_SOURCE_DIR}/include/norv/DebugKitExport.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/norv COMPONENT debugkit-dev)

install(EXPORT NorvDebugKitTargets
    NAMESPACE norv::
    DESTINATION ${NORV_CMAKE_INSTALL_DIR} COMPONENT debugkit-dev)
configure_package_config_file(cmake/NorvDebugKitConfig.cmake.in
    ${PROJECT_BINARY_DIR}/NorvDebugKitConfig.cmake
    INSTALL_DESTINATION ${NORV_CMAKE_INSTALL_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/NorvDebugKitConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/NorvDebugKitConfig.cmake
    ${PROJECT_BINARY_DIR}/NorvDebugKitConfigVersion.cmake
    DESTINATION ${NORV_CMAKE_INSTALL_DIR} COMPONENT debugkit-dev)
if(NORV_PELMBASEUTIL_LIBRARY)
    install(FILES cmake/NorvPlatformManager.cmake
        DESTINATION ${NORV_CMAKE_INSTALL_DIR} COMPONENT debugkit-dev)
endif()

# The pkg-config file finds its folders from where it lies, so the installed
# tree can be moved or installed with --prefix. The Debian packages name their
# prefix, as the system's other packages do, so that pkg-config leaves the
# system's folders out of the flags and a sysroot is added once.
option(NORV_RELOCATABLE_PKG_CONFIG "Find the pkg-config file's folders from where it lies" ON)
set(NORV_PC_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${NORV_PC_INSTALL_DIR}" OR NOT NORV_RELOCATABLE_PKG_CONFIG)
    set(NORV_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
    file(RELATIVE_PATH pc_dir_to_prefix /prefix/${NORV_PC_INSTALL_DIR} /prefix)
    string(REGEX REPLACE "/$" "" pc_dir_to_prefix "${pc_dir_to_prefix}")
    set(NORV_PC_PREFIX "\${pcfiledir}/${pc_dir_to_prefix}")
endif()
foreach(dir IN ITEMS INCLUDEDIR LIBDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
        set(NORV_PC_${dir} "${CMAKE_INSTALL_${dir}}")
    else()
        set(NORV_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
    endif()
endforeach()
if(NORV_PELMBASEUTIL_LIBRARY)
    # pkg-config splits its fields at blanks that are not escaped.
    string(REPLACE " " "\\ " NORV_PC_MANAGER_LIBS "${NORV_PELMBASEUTIL_LIBRARY}")
    if(NORV_PELMBASEUTIL_INCLUDE_DIR)
        string(REPLACE " " "\\ " include_dir "${NORV_PELMBASEUTIL_INCLUDE_DIR}")
        set(NORV_PC_MANAGER_CFLAGS " -I${include_dir}")
    endif()
else()
    set(NORV_PC_MANAGER_LIBS "-lpelmbaseutil")
endif()
configure_file(cmake/norv-debugkit.pc.in ${PROJECT_BINARY_DIR}/norv-debugkit.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/norv-debugkit.pc
    DESTINATION ${NORV_PC_INSTALL_DIR} COMPONENT debugkit-dev)

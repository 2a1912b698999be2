# Install rules: the kit (component "debugkit") with the CMake package
# NorvDebugKit and the pkg-config file norv-debugkit.pc. The stand-in manager
# installs itself and its part of the package (component "pelmbaseutil").
include(CMakePackageConfigHelpers)

install(TARGETS norv_debugkit EXPORT NorvDebugKitTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT debugkit NAMELINK_COMPONENT debugkit)
install(FILES
    ${PROJECT_SOURCE_DIR}/include/norv/DebugKit.h
    ${PROJECT_SOURCE_DIR}/include/norv/DebugKitExport.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/norv COMPONENT debugkit)

install(EXPORT NorvDebugKitTargets
    NAMESPACE norv::
    DESTINATION ${NORV_CMAKE_INSTALL_DIR} COMPONENT debugkit)
configure_package_config_file(cmake/NorvDebugKitConfig.cmake.in
    ${PROJECT_BINARY_DIR}/NorvDebugKitConfig.cmake
    INSTALL_DESTINATION ${NORV_CMAKE_INSTALL_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/NorvDebugKitConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/NorvDebugKitConfig.cmake
    ${PROJECT_BINARY_DIR}/NorvDebugKitConfigVersion.cmake
    DESTINATION ${NORV_CMAKE_INSTALL_DIR} COMPONENT debugkit)
if(NORV_PELMBASEUTIL_LIBRARY)
    install(FILES cmake/NorvPlatformManager.cmake
        DESTINATION ${NORV_CMAKE_INSTALL_DIR} COMPONENT debugkit)
endif()

# The pkg-config file finds its folders from where it lies, so the installed
# tree can be moved or installed with --prefix.
set(NORV_PC_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${NORV_PC_INSTALL_DIR}")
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
    DESTINATION ${NORV_PC_INSTALL_DIR} COMPONENT debugkit)

# Install rules and the CMake package "norv_debugkit" for find_package().
include(CMakePackageConfigHelpers)

set(NORV_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/norv_debugkit)

install(TARGETS norv_debugkit EXPORT norv_debugkitTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/norv DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT norv_debugkitTargets
    NAMESPACE norv::
    DESTINATION ${NORV_CMAKE_INSTALL_DIR})

configure_package_config_file(cmake/norv_debugkitConfig.cmake.in
    ${PROJECT_BINARY_DIR}/norv_debugkitConfig.cmake
    INSTALL_DESTINATION ${NORV_CMAKE_INSTALL_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/norv_debugkitConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/norv_debugkitConfig.cmake
    ${PROJECT_BINARY_DIR}/norv_debugkitConfigVersion.cmake
    DESTINATION ${NORV_CMAKE_INSTALL_DIR})

# cmake -P script, for a machine where the Debian packages are installed
# (scripts/package, then apt-get install ./build/packages/*.deb): builds the
# consumer against the system's kit with no prefix given, with CMake and with
# pkg-config, and runs both. Installs nothing.
#   cmake -DWORK_DIR=<scratch folder> -P tests/package/ConsumeSystemInstall.cmake
if(NOT WORK_DIR)
    message(FATAL_ERROR "WORK_DIR is not set")
endif()
set(CONSUMER_SOURCE ${CMAKE_CURRENT_LIST_DIR}/../../examples/consumer)
set(CXX_COMPILER c++)
set(CXX_FLAGS "")
set(LINKER_FLAGS "")
include(${CMAKE_CURRENT_LIST_DIR}/PackageChecks.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
norv_build_and_run_consumer("" ${WORK_DIR})
message(STATUS "the consumer built against the installed packages with CMake and pkg-config, and ran")

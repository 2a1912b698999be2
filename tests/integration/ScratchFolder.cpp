/*
 * Creates a uniquely named folder with mkdtemp, throwing when that fails, and deletes its tree on
 * destruction.
 */
#include "ScratchFolder.h"

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>

namespace norv::testing
{

ScratchFolder::ScratchFolder()
{
    const std::string pattern =
        (std::filesystem::temp_directory_path() / "norv-integration-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs a writable, zero-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr)
    {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path = name.data();
}

ScratchFolder::~ScratchFolder()
{
    // Taking an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

} // namespace norv::testing

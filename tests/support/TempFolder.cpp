/*
 * Gives a test a uniquely named folder that exists as long as its object, and lists the entries of
 * a folder.
 */
#include "TempFolder.h"

#include <cerrno>
#include <system_error>
#include <vector>

#include <stdlib.h>

namespace norv::testing
{

TempFolder::TempFolder()
{
    const std::string pattern =
        (std::filesystem::temp_directory_path() / "norv-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer with a closing
    // zero; pattern stays unchanged for the error message.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr)
    {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path = name.data();
}

TempFolder::~TempFolder()
{
    // With an error code, a failed removal is not thrown out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::set<std::string> EntryNames(const std::filesystem::path &folder)
{
    // Bare names, without descending into subfolders; a folder that cannot be opened throws.
    std::set<std::string> names;
    for (const std::filesystem::directory_entry &entry :
         std::filesystem::directory_iterator(folder))
    {
        names.insert(entry.path().filename().string());
    }
    return names;
}

} // namespace norv::testing

/*
 * Claims a temporary folder by trying random names until one can be created, removes it on
 * destruction, and lists a folder's direct entries as a sorted set.
 */
#include "TempFolder.h"

#include <random>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

namespace pelmbaseutil::tests
{

TempFolder::TempFolder()
{
    std::random_device entropy;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const std::filesystem::path candidate =
            base /
            ("pelmbaseutil-test-" + std::to_string(::getpid()) + "-" + std::to_string(entropy()));
        // A false result means the name is already taken, so the next attempt draws another
        // number.
        if (std::filesystem::create_directory(candidate))
        {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder under " + base.string());
}

TempFolder::~TempFolder()
{
    // The error_code overload reports a failed removal without throwing, since an exception
    // leaving a destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::set<std::string> EntryNames(const std::filesystem::path &folder)
{
    std::set<std::string> names;
    for (const std::filesystem::directory_entry &entry :
         std::filesystem::directory_iterator(folder))
    {
        names.insert(entry.path().filename().string());
    }
    return names;
}

} // namespace pelmbaseutil::tests

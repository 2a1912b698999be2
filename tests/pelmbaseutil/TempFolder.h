// A fresh, uniquely named folder under the system's temporary folder, removed
// with everything in it when the object goes.
#ifndef PELMBASEUTIL_TESTS_TEMPFOLDER_H
#define PELMBASEUTIL_TESTS_TEMPFOLDER_H

#include <filesystem>
#include <set>
#include <string>

namespace pelmbaseutil::tests
{

class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::filesystem::path &Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The names of the entries directly in folder.
std::set<std::string> EntryNames(const std::filesystem::path &folder);

} // namespace pelmbaseutil::tests

#endif

// A fresh folder of its own under the system's temporary folder, removed with
// everything in it when the object goes. Needs no GoogleTest, so that the fuzz
// targets can use it too.
#ifndef NORV_TESTS_TEMPFOLDER_H
#define NORV_TESTS_TEMPFOLDER_H

#include <filesystem>
#include <set>
#include <string>

namespace norv::testing
{

class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::filesystem::path &Path() const { return path; }

private:
    std::filesystem::path path;
};

// The names of the entries directly in folder.
std::set<std::string> EntryNames(const std::filesystem::path &folder);

} // namespace norv::testing

#endif

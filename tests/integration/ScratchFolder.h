// A fresh folder of its own under the system's temporary folder, removed with
// everything in it when the object goes.
#ifndef NORV_TESTS_INTEGRATION_SCRATCHFOLDER_H
#define NORV_TESTS_INTEGRATION_SCRATCHFOLDER_H

#include <filesystem>

namespace norv::testing
{

class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    const std::filesystem::path &Path() const { return path; }

private:
    std::filesystem::path path;
};

} // namespace norv::testing

#endif

// The mapped batch buffer files (".<log>.<pid>.batch") that processes made in
// a folder, and their locks, for the tests of their recovery.
#ifndef NORV_TESTS_BATCHBUFFERFILES_H
#define NORV_TESTS_BATCHBUFFERFILES_H

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace norv::testing
{

inline std::vector<std::filesystem::path> BatchBufferFiles(const std::filesystem::path &folder)
{
    std::vector<std::filesystem::path> found;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
    {
        if (entry.path().extension() == ".batch")
        {
            found.push_back(entry.path());
        }
    }
    return found;
}

// False while an open holds the buffer's lock: its owner lives, a recovery
// has it, or the kernel has not yet let go of a dead owner's lock, which it
// does a moment after the owner ended.
inline bool BatchBufferLockIsFree(const std::filesystem::path &buffer)
{
    const int fd = ::open(buffer.c_str(), O_RDWR | O_CLOEXEC);
    struct flock lock
    {
    };
    lock.l_type = F_WRLCK;
    const bool free = fd >= 0 && ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type == F_UNLCK;
    if (fd >= 0)
    {
        ::close(fd);
    }
    return free;
}

} // namespace norv::testing

#endif

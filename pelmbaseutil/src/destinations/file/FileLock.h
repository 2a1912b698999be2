// An exclusive flock(2) on an open file, held by one object and released
// with it. Two opens of a file exclude each other, in one process or in two;
// a descriptor that fork() copied is the parent's open, and shares its lock.
#ifndef PELMBASEUTIL_FILELOCK_H
#define PELMBASEUTIL_FILELOCK_H

#include <sys/file.h>

#include <cerrno>

namespace pelmbaseutil
{

class FileLock
{
public:
    FileLock() = default;
    ~FileLock() { Release(); }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Waits until this process's open fd holds the lock. False, holding
    // nothing, when the file system refuses it.
    bool Take(int fd)
    {
        Release();
        int result;
        while ((result = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR)
        {
        }
        fd_ = result == 0 ? fd : -1;
        return result == 0;
    }

    // Before the descriptor closes: while a fork's copy of it is open, the
    // close would not release the lock.
    void Release()
    {
        if (fd_ >= 0)
        {
            ::flock(fd_, LOCK_UN);
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
};

} // namespace pelmbaseutil

#endif

// The open-file-description lock (F_OFD_SETLK) that marks a batch buffer as
// taken: by its owner while it lives, by a recovery while it appends the
// buffer's lines. It goes with the last descriptor of the open that took it,
// whichever process holds that descriptor, so a death lets go of it.
#ifndef PELMBASEUTIL_OFDLOCK_H
#define PELMBASEUTIL_OFDLOCK_H

#include <fcntl.h>

namespace pelmbaseutil
{

// Takes the lock of the whole file open as fd (for writing), never waiting:
// false when another open of the file holds it, in this process or another.
inline bool TryLockWholeFile(int fd)
{
    struct flock lock
    {
    };
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

} // namespace pelmbaseutil

#endif

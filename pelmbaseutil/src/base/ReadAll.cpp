/*
 * Both functions share one retry of read(2): ReadAll repeats ReadSome until the buffer is full,
 * and ReadSome hides EINTR from it.
 */
#include "base/ReadAll.h"

#include <unistd.h>

#include <cerrno>

namespace pelmbaseutil
{

std::size_t ReadSome(int fd, char *data, std::size_t size, int &error)
{
    error = 0;
    for (;;)
    {
        const ssize_t got = ::read(fd, data, size);
        if (got >= 0)
        {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR)
        {
            error = errno;
            return 0;
        }
    }
}

std::size_t ReadAll(int fd, char *data, std::size_t size, int &error)
{
    std::size_t done = 0;
    while (done < size)
    {
        const std::size_t got = ReadSome(fd, data + done, size - done, error);
        // Zero means the end or a failure; error, as the last ReadSome left it, tells which.
        if (got == 0)
        {
            break;
        }
        done += got;
    }
    return done;
}

} // namespace pelmbaseutil

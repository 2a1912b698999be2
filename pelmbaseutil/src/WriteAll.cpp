/*
 * Calls write(2) in a loop, moving on by what each call accepted, until the buffer is out or a
 * call fails.
 */
#include "WriteAll.h"

#include <unistd.h>

#include <cerrno>

namespace pelmbaseutil
{

std::size_t WriteAll(int fd, const char *data, std::size_t size, int &error)
{
    std::size_t written = 0;
    error = 0;
    while (written < size)
    {
        const ssize_t result = ::write(fd, data + written, size - written);
        if (result > 0)
        {
            // After 3 of 10 bytes, the next call starts at data + 3 for 7.
            written += static_cast<std::size_t>(result);
        }
        else if (result < 0 && errno == EINTR)
        {
            continue;
        }
        else
        {
            // A write of zero bytes would repeat for ever.
            error = result < 0 ? errno : EIO;
            break;
        }
    }
    return written;
}

} // namespace pelmbaseutil

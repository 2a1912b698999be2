/*
 * WriteAll picks the system call by the caller's BrokenPipeRisk and runs it in WriteLoop, which
 * carries on after short writes and EINTR. Sockets go through send with MSG_NOSIGNAL, pipes
 * through write with SIGPIPE blocked in the calling thread, the rest through a plain write.
 * BrokenPipeRiskOf works out the risk with fstat, separately from the write, so the descriptor can
 * have changed its kind in between.
 */
#include "base/WriteAll.h"

#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

namespace pelmbaseutil
{

namespace
{

ssize_t WriteOnce(int fd, const char *data, std::size_t size)
{
    return ::write(fd, data, size);
}

ssize_t SendOnce(int fd, const char *data, std::size_t size)
{
    return ::send(fd, data, size, MSG_NOSIGNAL);
}

template <typename Once>
std::size_t WriteLoop(int fd, const char *data, std::size_t size, int &error, Once once)
{
    std::size_t written = 0;
    error = 0;
    while (written < size)
    {
        // After a short write the next call starts where it stopped: of 10 bytes with 4 taken, it
        // gets data + 4 and size 6.
        const ssize_t result = once(fd, data + written, size - written);
        if (result > 0)
        {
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

std::size_t WriteWithSigpipeBlocked(int fd, const char *data, std::size_t size, int &error)
{
    sigset_t sigpipe;
    sigemptyset(&sigpipe);
    sigaddset(&sigpipe, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &sigpipe, &previous);
    // While it was not blocked, none can be pending: it would have been
    // delivered.
    bool pendingBefore = false;
    if (sigismember(&previous, SIGPIPE) == 1)
    {
        sigset_t pending;
        pendingBefore = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    }
    const std::size_t written = WriteLoop(fd, data, size, error, WriteOnce);
    // A standard signal is pending at most once, so if one was pending before, taking it here
    // would swallow that earlier SIGPIPE.
    if (error == EPIPE && !pendingBefore)
    {
        // The write raised it for this thread: taken back, it is never
        // delivered.
        const timespec noWait{};
        while (::sigtimedwait(&sigpipe, nullptr, &noWait) < 0 && errno == EINTR)
        {
        }
    }
    // The mask comes back last: unblocked earlier, the SIGPIPE of the write would be delivered.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written;
}

} // namespace

BrokenPipeRisk BrokenPipeRiskOf(int fd)
{
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0)
    {
        return BrokenPipeRisk::None;
    }
    if (S_ISFIFO(status.st_mode))
    {
        return BrokenPipeRisk::Pipe;
    }
    return S_ISSOCK(status.st_mode) ? BrokenPipeRisk::Socket : BrokenPipeRisk::None;
}

std::size_t WriteAll(int fd, const char *data, std::size_t size, int &error, BrokenPipeRisk risk)
{
    switch (risk)
    {
    case BrokenPipeRisk::None:
        break;
    case BrokenPipeRisk::Pipe:
        return WriteWithSigpipeBlocked(fd, data, size, error);
    case BrokenPipeRisk::Socket:
    {
        const std::size_t sent = WriteLoop(fd, data, size, error, SendOnce);
        // Only ENOTSOCK leads to a second attempt; success and other errors are final.
        if (error != ENOTSOCK)
        {
            return sent;
        }
        // The host has put something else at the descriptor since.
        return sent + WriteWithSigpipeBlocked(fd, data + sent, size - sent, error);
    }
    }
    return WriteLoop(fd, data, size, error, WriteOnce);
}

} // namespace pelmbaseutil

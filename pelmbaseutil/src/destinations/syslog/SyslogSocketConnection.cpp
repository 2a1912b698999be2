/*
 * Carries bytes to a syslog collector through one kernel socket, whose family and type follow the
 * target's transport. Connect drops the old socket and opens a new one; Send then writes until the
 * bytes are taken, the stop time passes or the socket fails. connected_ turns true only after a
 * successful connect and false in Close, which also ends a socket that can carry no further frame.
 * The sockets never block, so waiting for one is left to WaitForSocket, bounded by the stop time
 * and, while connecting, by kConnectTimeout.
 */
#include "destinations/syslog/SyslogSocketConnection.h"

#include "base/ForkExclusion.h"
#include "destinations/syslog/SyslogClientOptions.h"
#include "destinations/syslog/SyslogWait.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pelmbaseutil
{

SyslogSocketConnection::SyslogSocketConnection(SyslogTarget target) : target_(std::move(target)) {}

SyslogSocketConnection::~SyslogSocketConnection()
{
    Close();
}

std::unique_ptr<SyslogConnection> SyslogSocketConnection::Open(const SyslogClientOptions &options)
{
    return std::make_unique<SyslogSocketConnection>(options.target);
}

bool SyslogSocketConnection::Connect(const SyslogStopTime &stop, std::string &error)
{
    // Without this, a repeated Connect would overwrite descriptor_ and leak the earlier socket.
    Close();
    return FormOf(target_.transport).inFileSystem ? ConnectUnix(stop, error)
                                                  : ConnectInet(stop, error);
}

// The stop time goes unused because connecting a unix datagram socket succeeds or fails at once.
bool SyslogSocketConnection::ConnectUnix(const SyslogStopTime &, std::string &error)
{
    // Zeroed because the copy brings only the path's own bytes; the terminator is one of these
    // zeros.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The parser keeps paths short enough for the terminating zero byte.
    std::memcpy(address.sun_path, target_.path.data(), target_.path.size());
    const int fd = OpenSocket(AF_UNIX, SOCK_DGRAM);
    if (fd < 0)
    {
        error = Failure("socket", errno);
        return false;
    }
    if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
    {
        // The text is built before Close, whose system call may change errno.
        error = Failure("connect", errno);
        Close();
        return false;
    }
    connected_ = true;
    return true;
}

// Tries the addresses in the resolver's order, each with its own kConnectTimeout, so three silent
// addresses can take three times that. On failure, error names the last address's problem; on
// success it may still hold an older text, so it means something only with false.
bool SyslogSocketConnection::ConnectInet(const SyslogStopTime &stop, std::string &error)
{
    std::string why;
    const AddressList addresses =
        resolver_.Resolve(target_.host, target_.port, IsStream() ? SOCK_STREAM : SOCK_DGRAM,
                          SyslogClock::now() + kConnectTimeout, stop, why);
    if (addresses == nullptr)
    {
        error = "resolve " + SyslogTargetText(target_) + ": " + why;
        return false;
    }
    error = "resolve " + SyslogTargetText(target_) + ": no address";
    for (const addrinfo *address = addresses.get(); address != nullptr; address = address->ai_next)
    {
        const int fd = OpenSocket(address->ai_family, address->ai_socktype);
        if (fd < 0)
        {
            error = Failure("socket", errno);
            continue;
        }
        int result = connect(fd, address->ai_addr, address->ai_addrlen);
        if (result != 0 && errno == EINPROGRESS)
        {
            if (!WaitForSocket(fd, POLLOUT, SyslogClock::now() + kConnectTimeout, stop))
            {
                error = Failure("connect", ETIMEDOUT);
                Close();
                continue;
            }
            // Writable only means that the attempt has ended; SO_ERROR says how. A refusal, say
            // ECONNREFUSED, goes into errno so that the branch below reports it like an immediate
            // failure.
            int pending = 0;
            socklen_t length = sizeof pending;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length);
            errno = pending;
            result = pending == 0 ? 0 : -1;
        }
        if (result != 0)
        {
            error = Failure("connect", errno);
            Close();
            continue;
        }
        connected_ = true;
        return true;
    }
    return false;
}

bool SyslogSocketConnection::PeerHasClosed()
{
    const int fd = descriptor_.load();
    pollfd entry{fd, POLLIN | POLLRDHUP, 0};
    // The zero timeout makes this a look, not a wait. A failed poll counts as still open, which
    // leaves the error for send to find.
    if (poll(&entry, 1, 0) <= 0)
    {
        return false;
    }
    if ((entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
    {
        return true;
    }
    return !DiscardWhatCameIn(fd);
}

bool SyslogSocketConnection::DiscardWhatCameIn(int fd)
{
    char ignored[4096];
    for (;;)
    {
        const ssize_t got = recv(fd, ignored, sizeof ignored, MSG_DONTWAIT);
        if (got > 0)
        {
            continue;
        }
        // An empty queue or a signal leaves the stream usable; zero bytes mean the collector's end
        // of stream.
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
}

void SyslogSocketConnection::CloseAfterSending(const SyslogStopTime &stop)
{
    const int fd = descriptor_.load();
    if (IsStream() && connected_ && shutdown(fd, SHUT_WR) == 0)
    {
        // Empties the receive queue, then waits for more, until recv reports the collector's end
        // or an error, or the wait gives up.
        while (DiscardWhatCameIn(fd) &&
               WaitForSocket(fd, POLLIN, SyslogClock::time_point::max(), stop))
        {
        }
    }
    Close();
}

SyslogSendOutcome SyslogSocketConnection::Send(std::string_view bytes, const SyslogStopTime &stop,
                                               std::size_t &accepted, std::string &error)
{
    accepted = 0;
    const int fd = descriptor_.load();
    if (IsStream() && PeerHasClosed())
    {
        error = "send to " + SyslogTargetText(target_) + ": the collector closed the connection";
        Close();
        return SyslogSendOutcome::Broken;
    }
    // A stream may take 60 bytes of a 100-byte frame, so the next round sends the other 40. Empty
    // input skips the loop and counts as Sent.
    while (accepted < bytes.size())
    {
        // MSG_NOSIGNAL turns a write to a closed stream into EPIPE; otherwise SIGPIPE could end
        // the process.
        const ssize_t written =
            send(fd, bytes.data() + accepted, bytes.size() - accepted, MSG_NOSIGNAL);
        if (written >= 0)
        {
            accepted += static_cast<std::size_t>(written);
            continue;
        }
        const int failure = errno;
        if (failure == EINTR)
        {
            continue;
        }
        if (failure == EAGAIN || failure == EWOULDBLOCK || failure == ENOBUFS)
        {
            if (WaitForSocket(fd, POLLOUT, SyslogClock::time_point::max(), stop))
            {
                continue;
            }
            // A wait that failed before the stop time means the polling itself failed.
            if (!stop.HasPassed())
            {
                error = Failure("poll", errno);
                Close();
                return SyslogSendOutcome::Broken;
            }
            error = "send to " + SyslogTargetText(target_) + ": stopped while the collector " +
                    "took no more";
            // After part of a frame, the collector would read the next frame as the missing rest.
            // With nothing accepted the stream is still at a frame boundary and stays open.
            if (accepted > 0)
            {
                Close();
            }
            return SyslogSendOutcome::Stopped;
        }
        error = Failure("send", failure);
        // The datagram was refused whole, so the socket stays open for shorter messages.
        if (failure == EMSGSIZE && !IsStream())
        {
            return SyslogSendOutcome::TooLong;
        }
        Close();
        return SyslogSendOutcome::Broken;
    }
    return SyslogSendOutcome::Sent;
}

int SyslogSocketConnection::OpenSocket(int family, int type)
{
    // The socket and its record reach a forked child together or not at all.
    const ForkExclusionRegion noFork;
    // Setting close-on-exec in the same call leaves no moment in which another thread's fork and
    // exec could inherit the socket.
    const int fd = socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    descriptor_.store(fd);
    return fd;
}

void SyslogSocketConnection::Close()
{
    connected_ = false;
    const ForkExclusionRegion noFork;
    // The exchange hands the descriptor to one caller, so a second Close finds -1 and cannot close
    // a number that has been reused.
    const int fd = descriptor_.exchange(-1);
    if (fd >= 0)
    {
        close(fd);
    }
}

std::string SyslogSocketConnection::Failure(std::string_view what, int error) const
{
    std::string text(what);
    text += what == "connect" || what == "send" ? " to " : " for ";
    text += SyslogTargetText(target_);
    text += ": ";
    text += SystemErrorText(error);
    return text;
}

} // namespace pelmbaseutil

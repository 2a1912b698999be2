/*
 * Sets up a private /run with a datagram socket in it and drains that socket on a thread until
 * destruction. The steps build on one another, and the first to fail stores its reason in why and
 * returns before the thread starts. The destructor therefore checks the thread and the descriptor
 * separately.
 */
#include "JournalSink.h"

#include "PrivateMounts.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace norv::bench
{

namespace
{

constexpr const char *SocketPath = "/run/systemd/journal/socket";

} // namespace

JournalSink::JournalSink()
{
    if (const int failed = testing::EnterPrivateMountNamespace(); failed != 0)
    {
        why = std::string("no mount namespace of its own: ") + std::strerror(failed);
        return;
    }
    if (mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0 ||
        mkdir("/run/systemd", 0755) != 0 || mkdir("/run/systemd/journal", 0755) != 0)
    {
        why = std::string("no /run of its own: ") + std::strerror(errno);
        return;
    }
    fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, SocketPath);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
    {
        why = std::string("cannot bind ") + SocketPath + ": " + std::strerror(errno);
        return;
    }
    // Started last, once fd is bound, since Drain reads fd without a lock.
    reader = std::thread([this] { Drain(); });
}

JournalSink::~JournalSink()
{
    if (reader.joinable())
    {
        // Wakes the reader's recv, which then returns 0, as an empty
        // datagram (an entry in a memfd) does too.
        stopping.store(true);
        shutdown(fd, SHUT_RDWR);
        reader.join();
    }
    if (fd >= 0)
    {
        // Closed after the join, so that the reader never calls recv on a closed descriptor.
        close(fd);
    }
}

void JournalSink::Drain()
{
    // A datagram over 1 MiB is cut to fit and still counts as one.
    std::vector<char> buffer(1 << 20);
    for (;;)
    {
        const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
        if (got >= 0 && stopping.load())
        {
            return;
        }
        if (got >= 0)
        {
            received.fetch_add(1);
        }
        else if (errno != EINTR)
        {
            return;
        }
    }
}

} // namespace norv::bench

/*
 * Binds a datagram socket to a path and hands out one datagram per call. The constructor does not
 * throw when this fails but records it, so a test checks IsBound before it relies on Receive.
 */
#include "UnixDatagramCollector.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace norv::testing
{

UnixDatagramCollector::UnixDatagramCollector(const std::filesystem::path &at)
    : path(at), fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0))
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the zeroed array holds, so the path stays null-terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
}

UnixDatagramCollector::~UnixDatagramCollector()
{
    ::close(fd);
    ::unlink(path.c_str());
}

std::string UnixDatagramCollector::Receive(std::chrono::milliseconds patience) const
{
    pollfd entry{fd, POLLIN, 0};
    // Both a timeout (0) and an error (-1) give an empty string, as an empty datagram does below.
    if (::poll(&entry, 1, static_cast<int>(patience.count())) != 1)
    {
        return {};
    }
    char buffer[9000];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}

} // namespace norv::testing

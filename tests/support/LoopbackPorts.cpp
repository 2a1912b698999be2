#include "LoopbackPorts.h"

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace norv::testing
{

namespace
{

// The first port that the system hands out to sockets that do not bind one
// (outgoing connections): ports below it stay free while no one binds them.
int FirstEphemeralPort()
{
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int first = 32768;
    range >> first;
    return first;
}

bool CanBind(int socket, int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return ::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
}

} // namespace

int FreeLoopbackTcpPort()
{
    const int below = FirstEphemeralPort();
    std::random_device seed;
    std::uniform_int_distribution<int> pick(10000, below > 10001 ? below - 1 : 10001);
    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket < 0)
        {
            throw std::system_error(errno, std::generic_category(), "socket");
        }
        const int port = pick(seed);
        const bool free = CanBind(socket, port);
        ::close(socket);
        if (free)
        {
            return port;
        }
    }
    throw std::runtime_error("no free port below " + std::to_string(below) + " on 127.0.0.1");
}

bool ListensOnLoopback(int port)
{
    // sl local_address rem_address st ...: 127.0.0.1 is 0100007F in the
    // table's byte order, and 0A is TCP_LISTEN.
    std::ostringstream wanted;
    wanted << "0100007F:" << std::uppercase << std::hex;
    wanted.width(4);
    wanted.fill('0');
    wanted << port;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line))
    {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local == wanted.str() && state == "0A")
        {
            return true;
        }
    }
    return false;
}

RefusingLoopbackPort::RefusingLoopbackPort()
{
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (fd < 0 || !CanBind(fd, 0) ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
    {
        throw std::system_error(errno, std::generic_category(), "bind 127.0.0.1");
    }
    port = ntohs(address.sin_port);
}

RefusingLoopbackPort::~RefusingLoopbackPort()
{
    ::close(fd);
}

} // namespace norv::testing

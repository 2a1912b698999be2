#include "LoopbackPorts.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace norv::testing
{

int FreeLoopbackTcpPort()
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    const bool found =
        socket >= 0 &&
        ::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0 &&
        ::getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length) == 0;
    const int error = errno;
    if (socket >= 0)
    {
        ::close(socket);
    }
    if (!found)
    {
        throw std::system_error(error, std::generic_category(), "no free port on 127.0.0.1");
    }
    return ntohs(address.sin_port);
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

} // namespace norv::testing

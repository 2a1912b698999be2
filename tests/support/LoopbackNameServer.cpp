#include "LoopbackNameServer.h"

#include "PrivateMounts.h"

#include <cerrno>
#include <cstdint>
#include <fstream>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace norv::testing
{

namespace
{

constexpr std::size_t HeaderBytes = 12;
constexpr unsigned TypeA = 1;
constexpr unsigned TypeAaaa = 28;

// The reply to query (a DNS message): its header and question, with address
// as the one answer to an A question; empty for what is no query. type is
// the question's type.
std::string Reply(const std::string &query, const in_addr &address, unsigned &type)
{
    std::size_t at = HeaderBytes;
    // The question's name: labels, each after its length, up to a zero one.
    while (at < query.size() && query[at] != 0)
    {
        at += 1 + std::size_t{static_cast<unsigned char>(query[at])};
    }
    // The zero length, then the type and class, two bytes each.
    at += 1 + 4;
    if (query.size() < HeaderBytes || at > query.size())
    {
        return {};
    }
    type = static_cast<unsigned>(static_cast<unsigned char>(query[at - 4])) << 8 |
           static_cast<unsigned char>(query[at - 3]);
    const bool answered = type == TypeA;
    std::string reply = query.substr(0, at);
    // A response, authoritative, recursion as asked and available, no error.
    reply[2] = static_cast<char>(0x84 | (query[2] & 0x01));
    reply[3] = static_cast<char>(0x80);
    // One question, the answers, no authority and no additional records.
    const char counts[] = {0, 1, 0, static_cast<char>(answered ? 1 : 0), 0, 0, 0, 0};
    reply.replace(4, sizeof counts, counts, sizeof counts);
    if (answered)
    {
        // The question's name (a pointer to it), A, IN, a minute, 4 bytes.
        const char record[] = {'\xc0', '\x0c', 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
        reply.append(record, sizeof record);
        reply.append(reinterpret_cast<const char *>(&address.s_addr), 4);
    }
    return reply;
}

} // namespace

LoopbackNameServer::LoopbackNameServer()
{
    for (int attempt = 1; attempt < 200 && fd < 0; ++attempt)
    {
        const std::string candidate =
            "127.53." + std::to_string(getpid() % 250) + "." + std::to_string(attempt);
        const int socketFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        inet_pton(AF_INET, candidate.c_str(), &address.sin_addr);
        if (bind(socketFd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
        {
            fd = socketFd;
            ip = candidate;
            return;
        }
        close(socketFd);
    }
}

LoopbackNameServer::~LoopbackNameServer()
{
    if (fd >= 0)
    {
        close(fd);
    }
}

void LoopbackNameServer::WriteResolvConf(const std::filesystem::path &path) const
{
    std::ofstream(path) << "nameserver " << ip << "\noptions timeout:30 attempts:1\n";
}

bool LoopbackNameServer::WaitForQuery(std::chrono::milliseconds patience) const
{
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, static_cast<int>(patience.count())) == 1;
}

bool LoopbackNameServer::AnswerTheFirstLookup(const std::string &address,
                                              std::chrono::milliseconds patience)
{
    in_addr answer{};
    inet_pton(AF_INET, address.c_str(), &answer);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    bool answeredA = false;
    bool answeredAaaa = false;
    while (!(answeredA && answeredAaaa))
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !WaitForQuery(left))
        {
            return false;
        }
        std::string query(512, '\0');
        sockaddr_in asker{};
        socklen_t askerSize = sizeof asker;
        const ssize_t got = recvfrom(fd, query.data(), query.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr *>(&asker), &askerSize);
        if (got < 0)
        {
            continue;
        }
        query.resize(static_cast<std::size_t>(got));
        if (firstAsker.sin_port == 0)
        {
            firstAsker = asker;
        }
        unsigned type = 0;
        const std::string reply = Reply(query, answer, type);
        if (asker.sin_port != firstAsker.sin_port ||
            asker.sin_addr.s_addr != firstAsker.sin_addr.s_addr || reply.empty() ||
            sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr *>(&asker),
                   askerSize) != static_cast<ssize_t>(reply.size()))
        {
            continue;
        }
        answeredA = answeredA || type == TypeA;
        answeredAaaa = answeredAaaa || type == TypeAaaa;
    }
    return true;
}

int UseResolvConf(const std::filesystem::path &resolvConf)
{
    if (const int failed = EnterPrivateMountNamespace(); failed != 0)
    {
        return failed;
    }
    return mount(resolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0 ? 0
                                                                                         : errno;
}

} // namespace norv::testing

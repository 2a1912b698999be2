// A name server of a test's own: a UDP socket on port 53 of a loopback
// address that nothing else uses (127.53.x.y), which a resolv.conf of the
// test's names, bound over /etc/resolv.conf in a forked child's own mount
// namespace. It takes queries and answers none until the test tells it to,
// so that a lookup waits as long as the test wants. Port 53 needs root.
#ifndef NORV_TESTS_LOOPBACKNAMESERVER_H
#define NORV_TESTS_LOOPBACKNAMESERVER_H

#include <chrono>
#include <filesystem>
#include <string>

#include <netinet/in.h>

namespace norv::testing
{

class LoopbackNameServer
{
public:
    LoopbackNameServer();
    ~LoopbackNameServer();
    LoopbackNameServer(const LoopbackNameServer &) = delete;
    LoopbackNameServer &operator=(const LoopbackNameServer &) = delete;

    // Empty when no address could be bound.
    const std::string &Address() const { return ip; }

    // Writes a resolv.conf at path that names this server alone and has the
    // resolver wait 30 s for each answer, asking once.
    void WriteResolvConf(const std::filesystem::path &path) const;

    // Whether a query has come within patience (it stays unanswered).
    bool WaitForQuery(std::chrono::milliseconds patience) const;

    // Answers the queries of one lookup, the first this server took, for
    // up to patience: address (IPv4) to its A query, no record to its AAAA
    // query (a lookup for any address asks both); the queries of any other
    // lookup (another socket) are dropped. Whether both were answered.
    bool AnswerTheFirstLookup(const std::string &address, std::chrono::milliseconds patience);

private:
    int fd = -1;
    std::string ip;
    // Where the first query came from; a zero port until one came.
    sockaddr_in firstAsker{};
};

// In a forked child (it changes the process's mounts for good): a mount
// namespace of its own whose /etc/resolv.conf is resolvConf. 0, or the errno
// of the step that failed.
int UseResolvConf(const std::filesystem::path &resolvConf);

} // namespace norv::testing

#endif

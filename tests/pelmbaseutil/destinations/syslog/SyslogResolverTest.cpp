// A syslog target named by a host whose name server never answers: the
// shut-down keeps its 2 s bound whatever the resolver does. The child that
// runs the manager sees a resolv.conf of the test's own, bound over
// /etc/resolv.conf in a mount namespace of its own, naming a loopback
// address where the test holds a UDP socket on port 53 and never answers.
#include "ChildProcess.h"
#include "PrivateMounts.h"
#include "TraceManagerTest.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace norv::testing
{
namespace
{

// A UDP socket on port 53 of a loopback address that nothing else uses,
// which takes the resolver's queries and answers none.
class SilentNameServer
{
public:
    SilentNameServer()
    {
        for (int attempt = 1; attempt < 200 && fd < 0; ++attempt)
        {
            const std::string candidate =
                "127.53." + std::to_string(getpid() % 250) + "." + std::to_string(attempt);
            const int socketFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(53);
            ::inet_pton(AF_INET, candidate.c_str(), &address.sin_addr);
            if (::bind(socketFd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
            {
                fd = socketFd;
                ip = candidate;
                return;
            }
            ::close(socketFd);
        }
    }
    ~SilentNameServer()
    {
        if (fd >= 0)
        {
            ::close(fd);
        }
    }
    SilentNameServer(const SilentNameServer &) = delete;
    SilentNameServer &operator=(const SilentNameServer &) = delete;

    // Empty when no address could be bound (port 53 needs root).
    const std::string &Address() const { return ip; }

private:
    int fd = -1;
    std::string ip;
};

using SyslogResolverTest = TraceManagerTest;

TEST_F(SyslogResolverTest, AResolverThatNeverAnswersLeavesTheShutdownItsBound)
{
    if (!ChildMayUseTheAllocatorFreely())
    {
        GTEST_SKIP() << "the child starts threads";
    }
    if (::geteuid() != 0 || !std::filesystem::exists("/etc/resolv.conf"))
    {
        GTEST_SKIP() << "needs root (a name server on port 53, a mount namespace) and an "
                        "/etc/resolv.conf to bind over";
    }
    const SilentNameServer server;
    ASSERT_FALSE(server.Address().empty()) << "cannot bind port 53 of a loopback address";
    const std::filesystem::path resolvConf = Root() / "resolv.conf";
    // Each query waits 30 s for its answer, far past the shut-down bound.
    std::ofstream(resolvConf) << "nameserver " << server.Address()
                              << "\noptions timeout:30 attempts:1\n";

    enum Result
    {
        WithinTheBound = 0,
        NoNamespace = 1,
        CannotStart = 2,
        PastTheBound = 3
    };
    const ChildEnd end = RunInChild(
        [&]
        {
            if (EnterPrivateMountNamespace() != 0 ||
                ::mount(resolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
            {
                return static_cast<int>(NoNamespace);
            }
            DebugMgrOptions options = Options();
            options.destination = TraceDestination::Syslog;
            options.syslog.target = "udp:collector.norv-test.example:514";
            if (!StartManager(options))
            {
                return static_cast<int>(CannotStart);
            }
            Trace("Sender", PELM_LOG_INFO, "waits for the name");
            // The sending thread is in its lookup by now.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const auto start = std::chrono::steady_clock::now();
            ShutdownDebugMgr();
            // The bound is the point here, with a second more for a loaded
            // machine.
            return static_cast<int>(
                std::chrono::steady_clock::now() - start < std::chrono::seconds(3) ? WithinTheBound
                                                                                   : PastTheBound);
        });
    if (end.exitStatus == NoNamespace)
    {
        GTEST_SKIP() << "this machine gives no mount namespace to bind resolv.conf in";
    }
    EXPECT_EQ(end.exitStatus, WithinTheBound) << Describe(end);
}

} // namespace
} // namespace norv::testing

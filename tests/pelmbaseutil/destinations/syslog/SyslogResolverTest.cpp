// A syslog target named by a host whose name server never answers: the
// shut-down keeps its 2 s bound whatever the resolver does. The child that
// runs the manager sees a resolv.conf of the test's own, naming a name
// server of the test's own (LoopbackNameServer) that never answers.
#include "ChildProcess.h"
#include "LoopbackNameServer.h"
#include "TraceManagerTest.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>

namespace norv::testing
{
namespace
{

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
    const LoopbackNameServer server;
    ASSERT_FALSE(server.Address().empty()) << "cannot bind port 53 of a loopback address";
    const std::filesystem::path resolvConf = Root() / "resolv.conf";
    // Each query waits 30 s for its answer, far past the shut-down bound.
    server.WriteResolvConf(resolvConf);

    enum Result
    {
        WithinTheBound = 0,
        NoNamespace = 1,
        CannotStart = 2,
        PastTheBound = 3,
        NoQuery = 4
    };
    const ChildEnd end = RunInChild(
        [&]
        {
            if (UseResolvConf(resolvConf) != 0)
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
            // The name server holds the child's socket too: its lookup has
            // begun once a query came.
            if (!server.WaitForQuery(std::chrono::minutes(1)))
            {
                return static_cast<int>(NoQuery);
            }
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

// A forked child's client sends the child's own lines, none of the parent's,
// and does not hang.
#include "ChildProcess.h"
#include "SyslogClientTest.h"
#include "WaitUntil.h"

#include <map>

#include <unistd.h>

namespace norv::testing
{
namespace
{

TEST_F(SyslogClientTest, AForkedChildSendsItsOwnLinesOnly)
{
    if (!ChildMayUseTheAllocatorFreely())
    {
        GTEST_SKIP() << "this build's runtime cannot start threads in a forked child";
    }
    const SyslogClientOptions options = OptionsFor(daemon.Rfc5424UnixTarget());
    SyslogClient client(options);
    // Queued while no collector is there, so the parent still holds them
    // when it forks.
    const std::vector<TestTrace> parentTraces = NumberedTraces("parent", 0, 3);
    for (const TestTrace &trace : parentTraces)
    {
        ASSERT_TRUE(Push(client, trace));
    }
    WaitForStats(client, [](const SyslogClientStats &now) { return !now.lastError.empty(); });

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        SendTwoFromForkedChild(client, 100);
    }
    daemon.Start();
    const ChildEnd end = WaitForChild(child, std::chrono::seconds(120));
    EXPECT_EQ(end.exitStatus, 0) << Describe(end);

    // Once the parent's last line is there, everything sent before it is.
    TestTrace last = NumberedTraces("parent last", 3, 1).front();
    ASSERT_TRUE(Push(client, last));
    const std::string lastMessage = Expected(options, last);
    const std::vector<RsyslogMessage> received =
        daemon.WaitForReceived([&](const std::vector<RsyslogMessage> &messages)
                               { return !messages.empty() && messages.back().raw == lastMessage; });
    client.Shutdown();

    std::map<std::string, int> parentLines;
    std::map<std::string, int> childLines;
    for (const RsyslogMessage &message : received)
    {
        const bool fromChild = message.procId == std::to_string(child);
        EXPECT_TRUE(fromChild || message.procId == std::to_string(getpid())) << message.raw;
        ++(fromChild ? childLines : parentLines)[message.msg];
    }
    EXPECT_EQ(parentLines,
              (std::map<std::string, int>{
                  {"parent 0", 1}, {"parent 1", 1}, {"parent 2", 1}, {"parent last 3", 1}}));
    EXPECT_EQ(childLines, (std::map<std::string, int>{{"child 100", 1}, {"child 101", 1}}));
    EXPECT_EQ(client.Stats().sent, 4u);
}

// A child of a parent with a TLS session leaves that session alone: it sends
// nothing on it (a close_notify of the child's would end the parent's
// session at the collector), and has one of its own.
TEST_F(SyslogClientTest, AForkedChildLeavesTheParentsTlsSessionAlone)
{
    if (!ChildMayUseTheAllocatorFreely())
    {
        GTEST_SKIP() << "this build's runtime cannot start threads in a forked child";
    }
    ListenWithTls(false);
    daemon.Start();
    const SyslogClientOptions options = OptionsFor(daemon.TlsTarget());
    SyslogClient client(options);
    ASSERT_TRUE(Push(client, NumberedTraces("parent", 0, 1).front()));
    ASSERT_EQ(daemon.WaitForCount(1).size(), 1u) << daemon.OwnMessages();

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        SendTwoFromForkedChild(client, 100);
    }
    const ChildEnd end = WaitForChild(child, std::chrono::seconds(120));
    EXPECT_EQ(end.exitStatus, 0) << Describe(end);

    // The parent's session still carries its traces: no failure, no new
    // connection.
    const std::vector<TestTrace> after = NumberedTraces("parent", 1, 3);
    for (const TestTrace &trace : after)
    {
        ASSERT_TRUE(Push(client, trace));
    }
    const std::string lastMessage = Expected(options, after.back());
    const std::vector<RsyslogMessage> received =
        daemon.WaitForReceived([&](const std::vector<RsyslogMessage> &messages)
                               { return !messages.empty() && messages.back().raw == lastMessage; });
    const SyslogClientStats stats = client.Stats();
    EXPECT_EQ(stats.sent, 4u);
    EXPECT_TRUE(stats.connected);
    EXPECT_EQ(stats.lastError, "");
    client.Shutdown();
    std::map<std::string, int> lines;
    for (const RsyslogMessage &message : received)
    {
        ++lines[message.procId + " " + message.msg];
    }
    const std::string parent = std::to_string(getpid()) + " parent ";
    const std::string ofChild = std::to_string(child) + " child ";
    EXPECT_EQ(lines, (std::map<std::string, int>{{parent + "0", 1},
                                                 {parent + "1", 1},
                                                 {parent + "2", 1},
                                                 {parent + "3", 1},
                                                 {ofChild + "100", 1},
                                                 {ofChild + "101", 1}}));
}

// A child forked after the parent's shut-down has begun (its bound running)
// but before it ends has a client of its own that has begun none: the
// child's own shut-down keeps its bound with no collector there, and counts
// only the child's own loss.
TEST_F(SyslogClientTest, AChildForkedDuringTheParentsShutdownKeepsItsOwnBound)
{
    if (!ChildMayUseTheAllocatorFreely())
    {
        GTEST_SKIP() << "this build's runtime cannot start threads in a forked child";
    }
    SyslogClientOptions options = OptionsFor(daemon.Rfc5424UnixTarget());
    options.shutdownBound = std::chrono::milliseconds(500);
    SyslogClient client(options);
    ASSERT_TRUE(Push(client, NumberedTraces("parent", 0, 1).front()));
    client.BeginShutdown();

    const ChildEnd end = RunInChild(
        [&client]
        {
            client.AfterForkInChild();
            const TestTrace trace = NumberedTraces("child", 0, 1).front();
            if (!client.Push(trace.time, trace.level, trace.sender, trace.fileModule, trace.text))
            {
                return 2;
            }
            const auto start = std::chrono::steady_clock::now();
            client.Shutdown();
            // The bound is the point, with room for a loaded machine.
            const bool bounded = std::chrono::steady_clock::now() - start < std::chrono::seconds(5);
            return bounded && client.Stats().lost == 1 ? 0 : 1;
        },
        std::chrono::seconds(30));
    EXPECT_EQ(end.exitStatus, 0) << Describe(end);
    client.Shutdown();
}

} // namespace
} // namespace norv::testing

// The client over RELP against rsyslogd's imrelp: a collector that restarts
// loses nothing, a frozen one (SIGSTOP: it takes bytes and acknowledges
// nothing) holds no push up, the shut-down keeps its bound, and a forked
// child leaves the parent's session alone.
#include "ChildProcess.h"
#include "SyslogClientTest.h"
#include "WaitUntil.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <thread>

namespace norv::testing
{
namespace
{

using Clock = std::chrono::steady_clock;

// The lines of a file, counted without parsing them.
std::size_t LineCount(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return static_cast<std::size_t>(
        std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

class SyslogRelpDeliveryTest : public SyslogClientTest
{
protected:
    void SetUp() override { daemon.Start(); }

    SyslogClientOptions RelpOptions() const { return OptionsFor(daemon.RelpTarget()); }

    // How often each text arrived, once the collector has at least count
    // messages and every one of texts, or a few minutes have passed.
    std::map<std::string, int> WaitForTexts(const std::vector<TestTrace> &traces) const
    {
        const auto deadline = Clock::now() + std::chrono::minutes(3);
        std::map<std::string, int> seen;
        for (;;)
        {
            if (LineCount(daemon.ReceivedFile()) >= traces.size())
            {
                seen.clear();
                for (const RsyslogMessage &message : daemon.Received())
                {
                    ++seen[message.msg];
                }
                const bool all = std::all_of(traces.begin(), traces.end(),
                                             [&](const TestTrace &trace)
                                             { return seen.count(trace.text) != 0; });
                if (all)
                {
                    return seen;
                }
            }
            if (Clock::now() > deadline)
            {
                return seen;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
};

TEST_F(SyslogRelpDeliveryTest, EveryTraceArrivesAcrossACollectorStoppedForFiveSeconds)
{
    constexpr int TraceCount = 100000;
    SyslogClientOptions options = RelpOptions();
    // Room for every trace: what the outage holds back waits, none is dropped.
    options.queueLines = 2 * TraceCount;
    options.reconnectMax = std::chrono::milliseconds(500);
    SyslogClient client(options);
    const std::vector<TestTrace> traces = NumberedTraces("relp", 0, TraceCount);

    // About 12 000 traces a second, through the collector's stop and start.
    std::atomic<int> refused{0};
    std::thread pusher(
        [&]
        {
            for (std::size_t i = 0; i < traces.size(); ++i)
            {
                refused += Push(client, traces[i]) ? 0 : 1;
                if (i % 12 == 0)
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    daemon.Stop();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    daemon.Start();
    pusher.join();
    EXPECT_EQ(refused.load(), 0);

    const std::map<std::string, int> seen = WaitForTexts(traces);
    int missing = 0;
    int duplicates = 0;
    for (const TestTrace &trace : traces)
    {
        const auto found = seen.find(trace.text);
        missing += found == seen.end() ? 1 : 0;
        duplicates += found == seen.end() ? 0 : found->second - 1;
    }
    EXPECT_EQ(missing, 0) << daemon.OwnMessages();
    // A message the collector had taken but not acknowledged when it stopped
    // is sent again: it may arrive twice. Shown, not hidden.
    RecordProperty("duplicates", duplicates);
    std::cout << "traces seen twice or more: " << duplicates << " of " << TraceCount << '\n';

    const SyslogClientStats stats =
        WaitForStats(client, [](const SyslogClientStats &now)
                     { return now.queued == 0 && now.sent >= static_cast<unsigned>(TraceCount); });
    EXPECT_EQ(stats.sent, static_cast<std::uint64_t>(TraceCount));
    EXPECT_EQ(stats.lost, 0u);
    EXPECT_EQ(stats.queued, 0u);
}

TEST_F(SyslogRelpDeliveryTest, WaitUntilSentReturnsOnceTheCollectorAcknowledgedEverything)
{
    SyslogClientOptions options = RelpOptions();
    // Only the acknowledgements end the wait, however slow the machine is.
    options.shutdownBound = std::chrono::minutes(1);
    SyslogClient client(options);
    ASSERT_TRUE(Push(client, NumberedTraces("before", 0, 1).front()));
    ASSERT_EQ(daemon.WaitForCount(1).size(), 1u);
    // Fewer than a window: librelp takes them all at once, and the frozen
    // collector acknowledges them only once it thaws.
    daemon.Freeze();
    const std::vector<TestTrace> traces = NumberedTraces("acknowledged", 1, 100);
    for (const TestTrace &trace : traces)
    {
        ASSERT_TRUE(Push(client, trace));
    }
    std::thread thaw(
        [this]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            daemon.Thaw();
        });
    client.WaitUntilSent();
    // Read at once: the wait ended with everything acknowledged.
    const SyslogClientStats stats = client.Stats();
    thaw.join();
    EXPECT_EQ(stats.sent, traces.size() + 1);
    EXPECT_EQ(stats.queued, 0u);
    // The collector acknowledges a message once it has queued it, before its
    // file has it.
    std::set<std::string> texts;
    for (const RsyslogMessage &message : daemon.WaitForCount(traces.size() + 1))
    {
        texts.insert(message.msg);
    }
    for (const TestTrace &trace : traces)
    {
        EXPECT_EQ(texts.count(trace.text), 1u) << trace.text;
    }
}

TEST_F(SyslogRelpDeliveryTest, AFrozenCollectorHoldsNoPushUpAndTheShutDownKeepsItsBound)
{
    SyslogClientOptions options = RelpOptions();
    options.shutdownBound = std::chrono::milliseconds(2000);
    SyslogClient client(options);
    ASSERT_TRUE(Push(client, NumberedTraces("before", 0, 1).front()));
    ASSERT_EQ(daemon.WaitForCount(1).size(), 1u);
    daemon.Freeze();
    // More than a window: the sending thread waits in librelp for an
    // acknowledgement that does not come, again and again.
    const std::vector<TestTrace> traces = NumberedTraces("frozen", 1, 1000);
    const Clock::time_point pushStart = Clock::now();
    for (const TestTrace &trace : traces)
    {
        ASSERT_TRUE(Push(client, trace));
    }
    EXPECT_LT(Clock::now() - pushStart, std::chrono::milliseconds(500));
    // Inside librelp's wait now: the window is full.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Clock::time_point shutdownStart = Clock::now();
    client.Shutdown();
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - shutdownStart);
    daemon.Thaw();
    EXPECT_LT(took.count(), (options.shutdownBound + std::chrono::milliseconds(300)).count());
    const SyslogClientStats stats = client.Stats();
    EXPECT_EQ(stats.queued, 0u);
    EXPECT_EQ(stats.sent + stats.lost, traces.size() + 1);
    EXPECT_GT(stats.lost, 0u);
}

TEST_F(SyslogRelpDeliveryTest, AForkedChildLeavesTheParentsSessionAlone)
{
    if (!ChildMayUseTheAllocatorFreely())
    {
        GTEST_SKIP() << "this build's runtime cannot start threads in a forked child";
    }
    SyslogClient client(RelpOptions());
    // The parent's session is open and busy when the child is forked: had
    // the child closed it, the parent would send its unacknowledged
    // messages again on a new one, and they would arrive twice.
    const std::vector<TestTrace> traces = NumberedTraces("parent", 0, 4000);
    std::thread pusher(
        [&]
        {
            for (std::size_t i = 0; i < traces.size(); ++i)
            {
                Push(client, traces[i]);
                if (i % 4 == 0)
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
        });
    WaitForStats(client, [](const SyslogClientStats &now) { return now.sent > 500; });
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        SendTwoFromForkedChild(client, 0);
    }
    const ChildEnd end = WaitForChild(child, std::chrono::seconds(120));
    pusher.join();
    EXPECT_EQ(end.exitStatus, 0) << Describe(end);
    client.WaitUntilSent();
    client.Shutdown();
    EXPECT_EQ(client.Stats().sent, traces.size());

    const std::vector<RsyslogMessage> received = daemon.WaitForCount(traces.size() + 2);
    std::map<std::string, int> parentLines;
    std::map<std::string, int> childLines;
    for (const RsyslogMessage &message : received)
    {
        ++(message.procId == std::to_string(child) ? childLines : parentLines)[message.msg];
    }
    EXPECT_EQ(childLines, (std::map<std::string, int>{{"child 0", 1}, {"child 1", 1}}));
    EXPECT_EQ(parentLines.size(), traces.size());
    for (const TestTrace &trace : traces)
    {
        EXPECT_EQ(parentLines[trace.text], 1) << trace.text;
    }
}

} // namespace
} // namespace norv::testing

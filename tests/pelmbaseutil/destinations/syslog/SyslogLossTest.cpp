// A syslog collector that is not there, seen from the host: the failure is
// said on standard error once per outage, the traces a shut-down could not
// send are counted and said, and flushes that wait for the collector wait
// side by side without holding up statistics or level changes.
#include "ChildProcess.h"
#include "StandardErrorToFile.h"
#include "TraceManagerTest.h"
#include "UnixDatagramCollector.h"
#include "WaitUntil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace norv::testing
{
namespace
{

using pelmbaseutil::DebugMgrStats;
using pelmbaseutil::DestinationStats;
using pelmbaseutil::GetDebugMgrStats;
using ::testing::HasSubstr;
using ::testing::SizeIs;

using Clock = std::chrono::steady_clock;

class SyslogLossTest : public TraceManagerTest
{
protected:
    std::filesystem::path CollectorPath() const { return Root() / "collector.sock"; }
    std::string Target() const { return "unix:" + CollectorPath().string(); }

    DebugMgrOptions Options() const override
    {
        DebugMgrOptions options = TraceManagerTest::Options();
        options.destination = TraceDestination::Syslog;
        options.syslog.target = Target();
        return options;
    }

    static DestinationStats SyslogStats()
    {
        for (const DestinationStats &destination : GetDebugMgrStats().destinations)
        {
            if (destination.destination.rfind("syslog ", 0) == 0)
            {
                return destination;
            }
        }
        return DestinationStats{};
    }

    // The warnings of a failed connection to the test's target.
    std::string FailureWarning() const
    {
        return "[warning] [pelmbaseutil] cannot send to syslog " + Target() + ": ";
    }
};

TEST_F(SyslogLossTest, ACollectorThatCannotBeReachedIsToldOncePerOutage)
{
    const StandardErrorToFile err(Root() / "stderr.txt");
    ASSERT_TRUE(StartManager());
    EXPECT_TRUE(Trace("Sender", PELM_LOG_INFO, "first"));
    std::vector<std::string> warnings = err.WaitForLinesWith(FailureWarning(), 1);
    ASSERT_THAT(warnings, SizeIs(1));
    EXPECT_THAT(warnings[0], HasSubstr("connect to " + Target() + ": No such file or directory"));

    // Still the same outage: no more warnings, however often it is tried.
    EXPECT_TRUE(Trace("Sender", PELM_LOG_INFO, "second"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_THAT(err.LinesWith(FailureWarning()), SizeIs(1));

    {
        const UnixDatagramCollector collector(CollectorPath());
        ASSERT_TRUE(collector.IsBound());
        EXPECT_THAT(collector.Receive(), HasSubstr("first"));
        EXPECT_THAT(collector.Receive(), HasSubstr("second"));
    }
    // Gone again: a second outage, told once more.
    EXPECT_TRUE(Trace("Sender", PELM_LOG_INFO, "third"));
    warnings = err.WaitForLinesWith(FailureWarning(), 2);
    ASSERT_THAT(warnings, SizeIs(2));
    EXPECT_THAT(warnings[1], HasSubstr(Target()));
    ShutdownDebugMgr();
}

TEST_F(SyslogLossTest, TracesAShutdownCouldNotSendAreCountedAndTold)
{
    const StandardErrorToFile err(Root() / "stderr.txt");
    ASSERT_TRUE(StartManager());
    for (const char *text : {"one", "two", "three"})
    {
        EXPECT_TRUE(Trace("Sender", PELM_LOG_INFO, text));
    }
    ShutdownDebugMgr();

    // The ended session's final counts.
    const DebugMgrStats stats = GetDebugMgrStats();
    EXPECT_FALSE(stats.initialised);
    ASSERT_THAT(stats.destinations, SizeIs(1));
    EXPECT_EQ(stats.destinations[0].destination, "syslog " + Target());
    EXPECT_EQ(stats.destinations[0].linesLost, 3u);
    EXPECT_EQ(stats.destinations[0].linesWritten, 0u);
    EXPECT_EQ(stats.destinations[0].linesQueued, 0u);
    const std::vector<std::string> told = err.LinesWith(
        "[warning] [pelmbaseutil] 3 traces to syslog " + Target() + " were lost at shut-down");
    ASSERT_THAT(told, SizeIs(1));
    EXPECT_THAT(told[0], HasSubstr("No such file or directory"));

    // Until the next start.
    ASSERT_TRUE(StartManager());
    EXPECT_EQ(SyslogStats().linesLost, 0u);
}

TEST_F(SyslogLossTest, FlushesWaitSideBySideAndHoldNothingUp)
{
    ASSERT_TRUE(StartManager());
    EXPECT_TRUE(Trace("Sender", PELM_LOG_INFO, "never sent"));
    // Each flush waits its 2 s for a collector that is not there; the bound
    // is the point here, with 1.5 s more for a loaded machine.
    const auto start = Clock::now();
    std::vector<std::future<Clock::duration>> flushes;
    for (int thread = 0; thread < 4; ++thread)
    {
        flushes.push_back(std::async(std::launch::async,
                                     [start]
                                     {
                                         pelmbaseutil::FlushDebugMgr();
                                         return Clock::now() - start;
                                     }));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Before any flush can have ended: they waited for none.
    GetDebugMgrStats();
    EXPECT_TRUE(pelmbaseutil::SetTraceLevel("Sender_*", PELM_LOG_WARNING));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1900));
    for (std::future<Clock::duration> &flush : flushes)
    {
        EXPECT_LT(flush.get(), std::chrono::milliseconds(3500));
    }
    EXPECT_EQ(SyslogStats().linesQueued, 1u);
}

TEST_F(SyslogLossTest, AShutdownDuringAFlushKeepsItsBound)
{
    ASSERT_TRUE(StartManager());
    EXPECT_TRUE(Trace("Sender", PELM_LOG_INFO, "never sent"));
    std::future<void> flush = std::async(std::launch::async, [] { pelmbaseutil::FlushDebugMgr(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The flush's wait ends as the shut-down begins, which then has its own
    // 2 s: the bound is the point here, with a second more for a loaded
    // machine.
    const auto start = Clock::now();
    ShutdownDebugMgr();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(flush.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    const DebugMgrStats ended = GetDebugMgrStats();
    ASSERT_THAT(ended.destinations, SizeIs(1));
    EXPECT_EQ(ended.destinations[0].linesLost, 1u);
}

TEST_F(SyslogLossTest, TracesExitCouldNotSendAreTold)
{
    if (!ChildMayUseTheAllocatorFreely())
    {
        GTEST_SKIP() << "the child starts a thread and calls exit()";
    }
    const std::filesystem::path errFile = Root() / "stderr.txt";
    const ChildEnd end = RunInChild(
        [&]
        {
            const StandardErrorToFile err(errFile);
            if (!StartManager())
            {
                return 1;
            }
            Trace("Sender", PELM_LOG_INFO, "never sent");
            Trace("Sender", PELM_LOG_INFO, "never sent either");
            std::exit(0);
        });
    EXPECT_EQ(end.exitStatus, 0) << Describe(end);
    const std::vector<std::string> told = LinesWith(
        errFile, "[warning] [pelmbaseutil] 2 traces to syslog " + Target() + " were lost at exit");
    EXPECT_THAT(told, SizeIs(1));
}

} // namespace
} // namespace norv::testing

// A journal that takes nothing, seen from the host: no journal at all, one
// that comes back (once, and twice), and one whose socket is full. Traces are
// lost at once, never waited for, counted in the statistics (also while
// another thread reads them) and said once an outage on standard error; a
// journal that takes entries again first gets one that tells how many that
// outage lost.
#include "JournalTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace norv::testing
{
namespace
{

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using ::testing::StartsWith;

constexpr const char *NoJournalReason =
    "send to /run/systemd/journal/socket: No such file or directory";

std::string OutageWarning(const std::string &reason)
{
    return "[warning] [pelmbaseutil] cannot send to the journal: " + reason +
           "; its traces are lost until it takes them";
}

TEST_F(JournalTest, WithoutAJournalTracesAreLostCountedAndWarnedOnce)
{
    DebugMgrOptions options = Options();
    options.file.moduleRoute = pelmbaseutil::FileModuleRoute::Journal;
    ASSERT_TRUE(TraceInChild(
        options,
        []
        {
            return Returned({Trace("ModA SubB", PELM_LOG_INFO, "one"),
                             Trace("ModA SubB", PELM_LOG_ERROR, "two"),
                             AppTrace("ModA SubB", PELM_LOG_INFO, "three", "orders")});
        },
        false));
    EXPECT_EQ(Found("returned"), "false false false");
    EXPECT_EQ(Found("written"), "0");
    EXPECT_EQ(Found("lost"), "3");
    EXPECT_EQ(Found("lastError"), NoJournalReason);
    EXPECT_THAT(StandardErrorLinesWith("cannot send to the journal"), SizeIs(1));
    EXPECT_THAT(StandardErrorLinesWith(OutageWarning(NoJournalReason)), SizeIs(1));
}

TEST_F(JournalTest, AJournalThatComesBackIsFirstToldWhatWasLost)
{
    daemon.Start();
    const std::string sockets = daemon.SocketsFolder();
    ASSERT_TRUE(TraceInChild(
        Options(),
        [&]
        {
            const std::string lost = Returned({Trace("ModA SubB", PELM_LOG_INFO, "lost one"),
                                               Trace("ModA SubB", PELM_LOG_INFO, "lost two")});
            // The journal appears at its path.
            if (symlink(sockets.c_str(), "/run/systemd/journal") != 0)
            {
                return std::string("symlink: ") + std::strerror(errno);
            }
            return lost + " " + Returned({Trace("ModA SubB", PELM_LOG_INFO, "back")});
        },
        false));
    EXPECT_EQ(Found("returned"), "false false true");
    EXPECT_EQ(Found("written"), "2");
    EXPECT_EQ(Found("lost"), "2");

    const std::vector<JournalFields> entries = daemon.WaitForNativeCount(2);
    ASSERT_THAT(entries, SizeIs(2)) << daemon.OwnMessages();
    EXPECT_THAT(ValueOf(entries[0], "MESSAGE"), StartsWith("journal: lost 2 traces since "));
    EXPECT_THAT(ValueOf(entries[0], "MESSAGE"), EndsWith(std::string(": ") + NoJournalReason));
    EXPECT_EQ(ValueOf(entries[0], "NORV_SENDER"), "pelmbaseutil");
    EXPECT_EQ(ValueOf(entries[0], "PRIORITY"), "4");
    EXPECT_EQ(ValueOf(entries[0], "TID"), Found("pid"));
    EXPECT_EQ(ValueOf(entries[1], "MESSAGE"), "back");
    EXPECT_THAT(StandardErrorLinesWith(OutageWarning(NoJournalReason)), SizeIs(1));
}

TEST_F(JournalTest, EachOutagesNoticeCountsTheLossesOfThatOutageAlone)
{
    daemon.Start();
    const std::string sockets = daemon.SocketsFolder();
    ASSERT_TRUE(TraceInChild(
        Options(),
        [&]
        {
            std::string returned;
            const auto trace = [&returned](const char *text)
            {
                returned += returned.empty() ? "" : " ";
                returned += Returned({Trace("ModA SubB", PELM_LOG_INFO, text)});
            };
            trace("first outage 1");
            trace("first outage 2");
            if (symlink(sockets.c_str(), "/run/systemd/journal") != 0)
            {
                return std::string("symlink: ") + std::strerror(errno);
            }
            trace("back");
            if (unlink("/run/systemd/journal") != 0)
            {
                return std::string("unlink: ") + std::strerror(errno);
            }
            trace("second outage 1");
            trace("second outage 2");
            trace("second outage 3");
            if (symlink(sockets.c_str(), "/run/systemd/journal") != 0)
            {
                return std::string("symlink: ") + std::strerror(errno);
            }
            trace("back again");
            return returned;
        },
        false));
    EXPECT_EQ(Found("returned"), "false false true false false false true");
    EXPECT_EQ(Found("lost"), "5");

    const std::vector<JournalFields> entries = daemon.WaitForNativeCount(4);
    ASSERT_THAT(entries, SizeIs(4)) << daemon.OwnMessages();
    EXPECT_THAT(ValueOf(entries[0], "MESSAGE"), StartsWith("journal: lost 2 traces since "));
    EXPECT_EQ(ValueOf(entries[1], "MESSAGE"), "back");
    EXPECT_THAT(ValueOf(entries[2], "MESSAGE"), StartsWith("journal: lost 3 traces since "));
    EXPECT_EQ(ValueOf(entries[3], "MESSAGE"), "back again");
    // Each outage is said once on standard error.
    EXPECT_THAT(StandardErrorLinesWith(OutageWarning(NoJournalReason)), SizeIs(2));
}

TEST_F(JournalTest, LossesCountedWhileAnotherThreadReadsTheStatisticsAreAllCounted)
{
    if (!ChildMayUseTheAllocatorFreely())
    {
        GTEST_SKIP() << "the child starts threads";
    }
    constexpr int TracesEach = 500;
    ASSERT_TRUE(TraceInChild(
        Options(),
        []
        {
            // The tracing threads start once the statistics have been read,
            // and the reading goes on while they trace.
            std::atomic<bool> read{false};
            std::atomic<int> tracing{2};
            std::thread reader(
                [&]
                {
                    do
                    {
                        pelmbaseutil::GetDebugMgrStats();
                        read = true;
                    } while (tracing.load() > 0);
                });
            const auto trace = [&]
            {
                while (!read.load())
                {
                    std::this_thread::yield();
                }
                for (int i = 0; i < TracesEach; ++i)
                {
                    Trace("ModA SubB", PELM_LOG_INFO, "lost while read");
                }
                --tracing;
            };
            std::thread first(trace);
            std::thread second(trace);
            first.join();
            second.join();
            reader.join();
            return std::string("traced");
        },
        false));
    EXPECT_EQ(Found("returned"), "traced");
    EXPECT_EQ(Found("written"), "0");
    EXPECT_EQ(Found("lost"), std::to_string(2 * TracesEach));
    EXPECT_EQ(Found("lastError"), NoJournalReason);
    EXPECT_THAT(StandardErrorLinesWith(OutageWarning(NoJournalReason)), SizeIs(1));
}

TEST_F(JournalTest, AFullJournalSocketLosesTracesAtOnceAndSaysSo)
{
    constexpr int Traces = 200;
    ASSERT_TRUE(TraceInChild(
        Options(),
        []
        {
            if (BindTheTestsJournalSocket() < 0)
            {
                return std::string("bind: ") + std::strerror(errno);
            }
            int returnedTrue = 0;
            for (int i = 0; i < Traces; ++i)
            {
                returnedTrue += Trace("ModA SubB", PELM_LOG_INFO, "into a full socket") ? 1 : 0;
            }
            return std::to_string(returnedTrue);
        },
        false));
    // A send that waited for room would never return: the child would be
    // killed at its deadline.
    const int written = std::stoi(Found("written"));
    const int lost = std::stoi(Found("lost"));
    EXPECT_EQ(Found("returned"), std::to_string(written));
    EXPECT_EQ(written + lost, Traces);
    EXPECT_GT(lost, 0);
    EXPECT_THAT(Found("lastError"), HasSubstr("its socket buffer is full"));
    const std::vector<std::string> warnings = StandardErrorLinesWith("cannot send to the journal");
    ASSERT_THAT(warnings, SizeIs(1));
    EXPECT_THAT(
        warnings[0],
        HasSubstr(OutageWarning("send to /run/systemd/journal/socket: its socket buffer is full")));
}

} // namespace
} // namespace norv::testing

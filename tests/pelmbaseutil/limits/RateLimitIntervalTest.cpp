// The end of a rate limit's interval, on a clock the test moves
// (testhooks::rateLimitClock): the first trace at the end starts the next
// interval and tells what the last one held back, the next interval starts
// with that trace, the periodic check tells a sender that fell quiet once its
// interval has ended, a clock set back starts a new interval, and threads
// racing across ends lose no count.
#include "HeldBackCounts.h"
#include "NamedRows.h"
#include "TempFolder.h"
#include "TraceLines.h"
#include "WaitUntil.h"
#include "base/TestHooks.h"

#include "pelmbaseutil/DebugMgrControl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace norv::testing
{
namespace
{

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::int64_t NanosecondsPerMillisecond = 1000 * 1000;
// Any time but 0, which leaves the real clock in force.
constexpr std::int64_t Start = std::int64_t{1000} * 1000 * NanosecondsPerMillisecond;

const char *const Sender = "Billing Sub";

TraceLine Notice(std::uint64_t traces, const std::string &interval)
{
    return TraceLine{"warning", "pelmbaseutil",
                     "rate limit: held back " + std::to_string(traces) +
                         (traces == 1 ? " trace" : " traces") + " of \"Billing Sub\" in " +
                         interval};
}

TraceLine Passed(const std::string &text)
{
    return TraceLine{"info", Sender, text};
}

class RateLimitIntervalTest : public ::testing::Test
{
protected:
    void SetUp() override { pelmbaseutil::testhooks::rateLimitClock = Start; }

    void TearDown() override
    {
        pelmbaseutil::ShutdownDebugMgr();
        pelmbaseutil::testhooks::rateLimitClock = 0;
    }

    void StartWithLimit(std::uint64_t burst, std::chrono::milliseconds interval)
    {
        pelmbaseutil::DebugMgrOptions options;
        options.destination = pelmbaseutil::TraceDestination::File;
        options.destinationFile = DefaultFile().string();
        options.file.folder = folder.Path().string();
        options.rateLimit = {{"", burst, interval}};
        ASSERT_TRUE(pelmbaseutil::InitDebugMgr(options));
    }

    static void At(std::int64_t milliseconds)
    {
        pelmbaseutil::testhooks::rateLimitClock = Start + milliseconds * NanosecondsPerMillisecond;
    }

    static void Send(const std::string &text)
    {
        EXPECT_TRUE(PelmDebugMgr::Instance()->Trace(Sender, PELM_LOG_INFO, text.c_str(), nullptr,
                                                    false, false));
    }

    std::filesystem::path DefaultFile() const { return folder.Path() / "default.log"; }
    std::vector<TraceLine> Lines() const { return ReadTraceLines(DefaultFile()); }

    TempFolder folder;
};

struct EndCase
{
    const char *name;
    // When the last trace is sent, after the first three at 0 (a burst of
    // two in a second: the third is held).
    std::int64_t milliseconds;
    bool passes;
};

const EndCase EndCases[] = {
    {"AMillisecondBeforeTheEnd", 999, false},
    {"AtTheEnd", 1000, true},
    {"HoursAfterTheEnd", 3 * 3600 * 1000, true},
};

using IntervalEndTest = WithParam<RateLimitIntervalTest, EndCase>;

TEST_P(IntervalEndTest, TheFirstTraceAtTheEndTellsWhatWasHeldBackBeforeItsOwnLine)
{
    StartWithLimit(2, std::chrono::seconds(1));
    Send("first");
    Send("second");
    Send("held");
    At(GetParam().milliseconds);
    Send("last");

    if (GetParam().passes)
    {
        EXPECT_THAT(Lines(), ElementsAre(Passed("first"), Passed("second"), Notice(1, "1s"),
                                         Passed("last")));
    }
    else
    {
        EXPECT_THAT(Lines(), ElementsAre(Passed("first"), Passed("second")));
        pelmbaseutil::ShutdownDebugMgr();
        EXPECT_THAT(Lines(), ElementsAre(Passed("first"), Passed("second"), Notice(2, "1s")));
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, IntervalEndTest, ::testing::ValuesIn(EndCases), RowName());

TEST_F(RateLimitIntervalTest, TheNextIntervalStartsWithTheFirstTraceAfterTheEnd)
{
    StartWithLimit(2, std::chrono::seconds(1));
    Send("a");
    Send("b");
    Send("held 1");
    At(1500);
    Send("c");
    At(2400);
    Send("d");
    // Past the end of an interval counted from 0, within the one from 1500.
    At(2450);
    Send("held 2");
    At(2500);
    Send("e");

    EXPECT_THAT(Lines(), ElementsAre(Passed("a"), Passed("b"), Notice(1, "1s"), Passed("c"),
                                     Passed("d"), Notice(1, "1s"), Passed("e")));
}

TEST_F(RateLimitIntervalTest, AnIntervalThatHeldNothingBackIsToldNothing)
{
    StartWithLimit(2, std::chrono::milliseconds(250));
    Send("a");
    Send("b");
    At(250);
    Send("c");
    pelmbaseutil::ShutdownDebugMgr();
    EXPECT_THAT(Lines(), ElementsAre(Passed("a"), Passed("b"), Passed("c")));
}

TEST_F(RateLimitIntervalTest, TheCheckEvery100MillisecondsTellsASenderThatFellQuietAtTheEnd)
{
    StartWithLimit(1, std::chrono::minutes(2));
    Send("a");
    Send("held 1");
    Send("held 2");
    // The check runs meanwhile, and tells nothing before the end.
    At(2 * 60 * 1000 - 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_THAT(Lines(), ElementsAre(Passed("a")));
    At(2 * 60 * 1000);

    EXPECT_TRUE(
        WaitUntil(DeadlineIn(std::chrono::seconds(20)), [this] { return Lines().size() == 2; }));
    EXPECT_THAT(Lines(), ElementsAre(Passed("a"), Notice(2, "2m")));
    // Told once: neither the next trace nor the shut-down tells it again.
    Send("b");
    pelmbaseutil::ShutdownDebugMgr();
    EXPECT_THAT(Lines(), ElementsAre(Passed("a"), Notice(2, "2m"), Passed("b")));
}

TEST_F(RateLimitIntervalTest, AClockSetBackByMoreThanASecondStartsANewInterval)
{
    StartWithLimit(1, std::chrono::hours(1));
    At(5000);
    Send("a");
    Send("held 1");
    At(4000);
    Send("held 2");
    At(3999);
    Send("b");
    EXPECT_THAT(Lines(), ElementsAre(Passed("a"), Notice(2, "1h"), Passed("b")));
}

TEST_F(RateLimitIntervalTest, ThreadsRacingAcrossIntervalEndsLoseNoCount)
{
    constexpr std::size_t Threads = 8;
    constexpr std::size_t TracesEach = 3000;
    // The clock moves a millisecond each time the threads have sent
    // TracesAStep more, so that every 10 ms interval sees far more traces
    // than its burst of 50, however the threads are scheduled.
    constexpr std::size_t TracesAStep = 20;
    StartWithLimit(50, std::chrono::milliseconds(10));
    std::atomic<std::size_t> sent{0};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < Threads; ++t)
    {
        threads.emplace_back(
            [&sent]
            {
                for (std::size_t i = 0; i < TracesEach; ++i)
                {
                    Send("racing");
                    ++sent;
                }
            });
    }
    std::thread clock(
        [&sent]
        {
            std::int64_t now = 0;
            for (std::size_t step = TracesAStep; step < Threads * TracesEach; step += TracesAStep)
            {
                while (sent.load() < step)
                {
                    std::this_thread::yield();
                }
                At(++now);
            }
        });
    for (std::thread &thread : threads)
    {
        thread.join();
    }
    clock.join();
    pelmbaseutil::ShutdownDebugMgr();

    const HeldBackCounts counts = CountHeldBack(Lines(), Sender, "10ms");
    EXPECT_EQ(counts.passed + counts.told, Threads * TracesEach);
    EXPECT_GT(counts.told, 0U);
}

} // namespace
} // namespace norv::testing

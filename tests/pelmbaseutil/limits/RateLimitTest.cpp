// Rate limits per sender through the real manager: how many of a sender's
// traces pass, which limit holds for it, what error traces count, where the
// notice of the held-back traces goes and what it says, the statistics, the
// senders past the bound of tracked keys, a reopen with a new limit, and
// threads racing on one sender. Intervals here
// are an hour long, so that no interval ends during a test; the end of one is
// tested with a clock the test moves (RateLimitIntervalTest).
#include "ChildProcess.h"
#include "FileModuleRouteCases.h"
#include "NamedRows.h"
#include "RsyslogDaemon.h"
#include "TraceManagerTest.h"
#include "limits/RateLimiter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace norv::testing
{
namespace
{

using pelmbaseutil::DebugMgrStats;
using pelmbaseutil::DestinationStats;
using pelmbaseutil::FileModuleRoute;
using pelmbaseutil::GetDebugMgrStats;
using pelmbaseutil::TraceRateLimit;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// HeldBackNotice spells this interval out as "1h", so a change here needs the same change there.
constexpr std::chrono::hours AnHour{1};

// The manager's line about traces of sender held back in an hour.
TraceLine HeldBackNotice(std::uint64_t traces, const std::string &sender)
{
    // One trace takes the singular: 1 gives "held back 1 trace of", 495 gives "held back 495
    // traces of". The tests compare this value with lines read back from the log, so wording and
    // level have to match what the manager writes.
    return TraceLine{"warning", "pelmbaseutil",
                     "rate limit: held back " + std::to_string(traces) +
                         (traces == 1 ? " trace" : " traces") + " of \"" + sender + "\" in 1h"};
}

class RateLimitTest : public TraceManagerTest
{
protected:
    // Replaces only the limits in the fixture's options and returns a copy, so a test can still
    // change other fields before it starts the manager.
    DebugMgrOptions Limited(const std::vector<TraceRateLimit> &limits) const
    {
        DebugMgrOptions options = Options();
        options.rateLimit = limits;
        return options;
    }

    // Sends count numbered info traces from sender to the default
    // destination; all must return true, held back or not.
    static void SendTraces(const std::string &sender, std::size_t count,
                           PelmLogLevel level = PELM_LOG_INFO)
    {
        // The number in the text shows which traces passed: with a burst of 5 the log holds "trace
        // 0" to "trace 4". A second call starts again at 0, so texts repeat across calls.
        for (std::size_t i = 0; i < count; ++i)
        {
            const std::string text = "trace " + std::to_string(i);
            EXPECT_TRUE(Trace(sender, level, text.c_str()));
        }
    }

    // Compares the whole sender name. A notice names the held sender in its text but has the
    // sender "pelmbaseutil", so it does not add to that sender's count.
    static std::size_t LinesFrom(const std::vector<TraceLine> &lines, const std::string &sender)
    {
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(),
                                                      [&sender](const TraceLine &line)
                                                      { return line.sender == sender; }));
    }

    // Selects by sender alone and keeps the order of the log. Any other message the manager writes
    // about itself would be picked as well, so a check for an empty result rules those out too.
    static std::vector<TraceLine> NoticesIn(const std::vector<TraceLine> &lines)
    {
        std::vector<TraceLine> notices;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(notices),
                     [](const TraceLine &line) { return line.sender == "pelmbaseutil"; });
        return notices;
    }

    // NoticesIn(lines) by their text, for notices told in no set order.
    static std::vector<TraceLine> SortedNoticesIn(const std::vector<TraceLine> &lines)
    {
        std::vector<TraceLine> notices = NoticesIn(lines);
        std::sort(notices.begin(), notices.end(),
                  [](const TraceLine &a, const TraceLine &b) { return a.text < b.text; });
        return notices;
    }

    // The row of the destination in the running session's statistics.
    static DestinationStats StatsOf(const std::string &destination)
    {
        // Searches one snapshot, so the row returned does not change while the manager goes on
        // counting.
        const DebugMgrStats stats = GetDebugMgrStats();
        for (const DestinationStats &row : stats.destinations)
        {
            if (row.destination == destination)
            {
                return row;
            }
        }
        // ADD_FAILURE marks the test as failed without leaving the function; an ASSERT macro
        // cannot be used here because the function returns a value. The caller goes on with an
        // empty row.
        ADD_FAILURE() << "no statistics for " << destination;
        return DestinationStats{};
    }
};

// In each row passing is the smaller of sent and burst, and held is the rest: 6 sent against a
// burst of 5 gives 5 and 1.
struct BurstCase
{
    const char *name;
    std::uint64_t burst;
    std::size_t sent;
    std::size_t passing;
    // Checked twice: as linesHeldBack while the manager runs, and as the number in the notice
    // after the shut-down. 0 means that no notice may appear at all.
    std::uint64_t held;
};

// The rows stand on both sides of the edge: as many traces as the burst hold nothing back, one
// more holds one. The rows with one held trace also reach the singular wording of the notice.
const BurstCase BurstCases[] = {
    {"OneOfOne", 1, 1, 1, 0},
    {"OneOverABurstOfOne", 1, 2, 1, 1},
    {"ExactlyTheBurst", 5, 5, 5, 0},
    {"OneOverTheBurst", 5, 6, 5, 1},
    {"FarOverTheBurst", 5, 500, 5, 495},
};

using RateLimitBurstTest = WithParam<RateLimitTest, BurstCase>;

TEST_P(RateLimitBurstTest, PassesTheBurstAndTellsTheRestAtShutdown)
{
    // The empty pattern puts the limit on every sender. As the interval outlasts the test, the
    // shut-down is what brings out the notice.
    ASSERT_TRUE(StartManager(Limited({{"", GetParam().burst, AnHour}})));
    SendTraces("Billing Sub", GetParam().sent);

    std::vector<TraceLine> lines = DefaultLines();
    EXPECT_EQ(LinesFrom(lines, "Billing Sub"), GetParam().passing);
    // The first traces pass, the later ones are held.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().text, "trace 0");
    EXPECT_THAT(NoticesIn(lines), IsEmpty());
    // The statistics know of the held traces at once, while the log has no notice of them yet.
    EXPECT_EQ(StatsOf(DefaultFile().string()).linesHeldBack, GetParam().held);

    ShutdownDebugMgr();
    lines = DefaultLines();
    // The same count as before the shut-down: held traces are dropped and told as a number, not
    // written late.
    EXPECT_EQ(LinesFrom(lines, "Billing Sub"), GetParam().passing);
    if (GetParam().held == 0)
    {
        EXPECT_THAT(NoticesIn(lines), IsEmpty());
    }
    else
    {
        EXPECT_THAT(NoticesIn(lines), ElementsAre(HeldBackNotice(GetParam().held, "Billing Sub")));
        // The notice has to be the last line as well as the only notice, so that it stands after
        // the traces that passed.
        EXPECT_EQ(lines.back(), HeldBackNotice(GetParam().held, "Billing Sub"));
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, RateLimitBurstTest, ::testing::ValuesIn(BurstCases), RowName());

// The order of limits is part of a case: where two patterns are equally specific, or one is given
// twice, the later entry decides.
struct PatternCase
{
    const char *name;
    std::vector<TraceRateLimit> limits;
    std::string sender;
    // How many of 10 traces pass.
    std::size_t passing;
};

// A pattern is compared with a key in which one blank of the sender is an underscore: "Billing
// Sub" is found as "Billing_Sub", and "A B C" also as "A B_C". Specificity counts the bytes
// besides the stars. "Bill*" has 4 and "Billing_S*" has 9, so the second wins with 2 passing.
// "Billing_*" and "*ling_Sub" have 8 each, so the later one wins with 4, until "Billing_*" is
// given once more with 1.
const PatternCase PatternCases[] = {
    {"NoPatternIsEverySender", {{"", 3, AnHour}}, "Billing Sub", 3},
    {"StarIsEverySender", {{"*", 3, AnHour}}, "Billing Sub", 3},
    {"PatternMatchesTheKey", {{"Billing_*", 2, AnHour}}, "Billing Sub", 2},
    {"PatternBeatsEverySender", {{"Billing_*", 2, AnHour}, {"", 3, AnHour}}, "Billing Sub", 2},
    {"EverySenderHoldsWhereNoPatternMatches",
     {{"Billing_*", 2, AnHour}, {"", 3, AnHour}},
     "Shipping Sub",
     3},
    {"UnmatchedSenderWithoutADefaultIsFree", {{"Billing_*", 2, AnHour}}, "Shipping Sub", 10},
    {"ExactKeyBeatsAWildcard",
     {{"Billing_Sub", 4, AnHour}, {"Billing_*", 2, AnHour}},
     "Billing Sub",
     4},
    {"MoreBytesBeatFewer", {{"Bill*", 4, AnHour}, {"Billing_S*", 2, AnHour}}, "Billing Sub", 2},
    {"LaterOfEqualSpecificityWins",
     {{"Billing_*", 2, AnHour}, {"*ling_Sub", 4, AnHour}},
     "Billing Sub",
     4},
    {"APatternSetAgainCountsAsTheLater",
     {{"Billing_*", 2, AnHour}, {"*ling_Sub", 4, AnHour}, {"Billing_*", 1, AnHour}},
     "Billing Sub",
     1},
    {"RunsOfStarsAreOne", {{"Billing_**", 2, AnHour}, {"Billing_*", 5, AnHour}}, "Billing Sub", 5},
    {"AnyBlankEndsTheModuleName", {{"A B_C", 2, AnHour}}, "A B C", 2},
    {"ASenderWithoutABlankIsItsOwnKey", {{"Billing*", 2, AnHour}}, "Billing", 2},
    {"TheSenderWithBlanksIsNoKey", {{"Billing Sub", 2, AnHour}}, "Billing Sub", 10},
};

using RateLimitPatternTest = WithParam<RateLimitTest, PatternCase>;

TEST_P(RateLimitPatternTest, TheMostSpecificPatternOfTheSendersKeysHolds)
{
    ASSERT_TRUE(StartManager(Limited(GetParam().limits)));
    // Ten is more than any burst in the table, the highest being 5, so 10 passing traces can only
    // mean that no limit applied.
    SendTraces(GetParam().sender, 10);
    EXPECT_EQ(LinesFrom(DefaultLines(), GetParam().sender), GetParam().passing);
}

INSTANTIATE_TEST_SUITE_P(Patterns, RateLimitPatternTest, ::testing::ValuesIn(PatternCases),
                         RowName());

// Both numbers are needed: the first shows whether errors are held back, the second whether they
// used up the burst that info traces share.
struct ErrorCase
{
    const char *name;
    bool limitErrors;
    // Of 10 error traces and then 10 info traces with a burst of 3.
    std::size_t errorsPassing;
    // 3 when the errors before them took nothing from the burst, 0 when they used it up.
    std::size_t infosPassing;
};

const ErrorCase ErrorCases[] = {
    {"ErrorsPassAndDoNotCountWhileOff", false, 10, 3},
    {"ErrorsAreLimitedWhileOn", true, 3, 0},
};

using RateLimitErrorTest = WithParam<RateLimitTest, ErrorCase>;

TEST_P(RateLimitErrorTest, ErrorTracesAreLimitedOnlyWhenAskedTo)
{
    DebugMgrOptions options = Limited({{"", 3, AnHour}});
    options.rateLimitErrors = GetParam().limitErrors;
    ASSERT_TRUE(StartManager(options));
    // The errors go first on purpose. If they passed but were still counted, the burst of 3 would
    // be gone before the first info trace, and none of those would get through.
    SendTraces("Billing Sub", 10, PELM_LOG_ERROR);
    SendTraces("Billing Sub", 10, PELM_LOG_INFO);

    std::size_t errors = 0;
    std::size_t infos = 0;
    for (const TraceLine &line : DefaultLines())
    {
        // A notice has the level "warning", so it would fall into neither count.
        errors += line.level == "error" ? 1U : 0U;
        infos += line.level == "info" ? 1U : 0U;
    }
    EXPECT_EQ(errors, GetParam().errorsPassing);
    EXPECT_EQ(infos, GetParam().infosPassing);
    // Of 20 traces, 20 - 10 - 3 = 7 are held with errors exempt, all of them info traces, and 20 -
    // 3 - 0 = 17 with errors limited.
    EXPECT_EQ(StatsOf(DefaultFile().string()).linesHeldBack,
              20 - GetParam().errorsPassing - GetParam().infosPassing);
}

INSTANTIATE_TEST_SUITE_P(Levels, RateLimitErrorTest, ::testing::ValuesIn(ErrorCases), RowName());

TEST_F(RateLimitTest, NoLimitLetsEveryTraceThroughAndCountsNothing)
{
    ASSERT_TRUE(StartManager());
    SendTraces("Billing Sub", 100);
    EXPECT_EQ(LinesFrom(DefaultLines(), "Billing Sub"), 100U);
    EXPECT_EQ(StatsOf(DefaultFile().string()).linesHeldBack, 0U);
}

TEST_F(RateLimitTest, EachSenderAndFileModuleIsCountedApartAndToldWhereItsTracesWent)
{
    ASSERT_TRUE(StartManager(Limited({{"", 2, AnHour}})));
    SendTraces("Billing Sub", 5);
    SendTraces("Shipping Sub", 3);
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_TRUE(AppTrace("Billing Sub", PELM_LOG_INFO, "to audit", "audit"));
        EXPECT_TRUE(AppTrace("Billing Sub", PELM_LOG_INFO, "to orders", "orders"));
    }

    EXPECT_EQ(StatsOf(DefaultFile().string()).linesHeldBack, 3U + 1U);
    EXPECT_EQ(StatsOf(ModuleFile("audit").string()).linesHeldBack, 5U);
    EXPECT_EQ(StatsOf(ModuleFile("orders").string()).linesHeldBack, 5U);

    ShutdownDebugMgr();
    const std::vector<TraceLine> defaultLines = DefaultLines();
    EXPECT_EQ(LinesFrom(defaultLines, "Billing Sub"), 2U);
    EXPECT_EQ(LinesFrom(defaultLines, "Shipping Sub"), 2U);
    EXPECT_THAT(SortedNoticesIn(defaultLines),
                ElementsAre(HeldBackNotice(1, "Shipping Sub"), HeldBackNotice(3, "Billing Sub")));
    for (const char *fileModule : {"audit", "orders"})
    {
        const std::vector<TraceLine> lines = ModuleLines(fileModule);
        EXPECT_EQ(LinesFrom(lines, "Billing Sub"), 2U) << fileModule;
        EXPECT_THAT(NoticesIn(lines), ElementsAre(HeldBackNotice(5, "Billing Sub"))) << fileModule;
    }
}

TEST_F(RateLimitTest, OneThreadAlternatingBetweenTwoSendersOfOneLengthKeepsTwoLimits)
{
    ASSERT_TRUE(StartManager(Limited({{"", 2, AnHour}})));
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_TRUE(Trace("Billing Sub", PELM_LOG_INFO, "billed"));
        EXPECT_TRUE(Trace("Billing Tax", PELM_LOG_INFO, "taxed"));
    }
    ShutdownDebugMgr();

    const std::vector<TraceLine> lines = DefaultLines();
    EXPECT_EQ(LinesFrom(lines, "Billing Sub"), 2U);
    EXPECT_EQ(LinesFrom(lines, "Billing Tax"), 2U);
    EXPECT_THAT(SortedNoticesIn(lines),
                ElementsAre(HeldBackNotice(3, "Billing Sub"), HeldBackNotice(3, "Billing Tax")));
}

using RateLimitRouteTest = WithParam<RateLimitTest, RouteCase>;

TEST_P(RateLimitRouteTest, AFileModulesNoticeGoesWhereItsTracesGo)
{
    // The daemon starts before the manager because its target has to be in the options the manager
    // is started with.
    RsyslogDaemon daemon(Root());
    daemon.Start();
    DebugMgrOptions options = Limited({{"", 1, AnHour}});
    options.syslog.target = daemon.TcpTarget();
    options.file.moduleRoute = GetParam().route;
    ASSERT_TRUE(StartManager(options));
    // With a burst of 1 the first trace passes and 3 are held.
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE(AppTrace("Billing Sub", PELM_LOG_INFO, "to orders", "orders"));
    }
    std::vector<std::uint64_t> heldBack;
    // The counts are collected in row order without their names, so the comparison below also
    // checks how many destinations there are and how they are ordered.
    for (const DestinationStats &row : GetDebugMgrStats().destinations)
    {
        heldBack.push_back(row.linesHeldBack);
    }
    ShutdownDebugMgr();

    // The default destination's file first, then the syslog target, then the
    // file module's file, as the route has them.
    std::vector<std::uint64_t> expectedHeldBack{0};
    if (GetParam().toSyslog)
    {
        // Each destination of the route counts the same 3 held traces for itself, so a route to
        // both gives {0, 3, 3}.
        expectedHeldBack.push_back(3);
    }
    if (GetParam().toFile)
    {
        expectedHeldBack.push_back(3);
    }
    EXPECT_EQ(heldBack, expectedHeldBack);
    // Neither the traces nor their notice may end up in the default destination.
    EXPECT_THAT(DefaultLines(), IsEmpty());
    const std::string notice = "rate limit: held back 3 traces of \"Billing Sub\" in 1h";
    if (GetParam().toFile)
    {
        EXPECT_THAT(ModuleLines("orders"),
                    ElementsAre(TraceLine{"info", "Billing Sub", "to orders"},
                                TraceLine{"warning", "pelmbaseutil", notice}));
    }
    if (GetParam().toSyslog)
    {
        // Messages reach the daemon through a connection and not through a file the test reads
        // directly, so the test waits for them. The size is asserted before the two are indexed.
        const std::vector<RsyslogMessage> received = daemon.WaitForCount(2);
        ASSERT_EQ(received.size(), 2U) << daemon.OwnMessages();
        EXPECT_EQ(received[0].msg, "to orders");
        EXPECT_EQ(received[1].msg, notice);
        // The sender is the manager itself, but the notice still carries the file module of the
        // traces it tells about.
        EXPECT_EQ(received[1].structuredData,
                  "[trace@32473 sender=\"pelmbaseutil\" fileModule=\"orders\"]");
    }
    else
    {
        EXPECT_THAT(daemon.Received(), IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Routes, RateLimitRouteTest, ::testing::ValuesIn(SyslogRouteCases),
                         RowName());

struct Sent
{
    std::string sender;
    int traces;
};

struct BoundCase
{
    const char *name;
    std::vector<TraceRateLimit> limits;
    // Where every trace goes; empty: the default destination.
    std::string fileModule;
    // After "Tracked" and as many others as fill the tracked keys.
    std::vector<Sent> sent;
    std::size_t passing;
    // The notices of the destination, in any order.
    std::vector<std::string> notices;
};

const BoundCase BoundCases[] = {
    {"TrackedSendersStayExactAndTheOthersShareABurst",
     {{"", 2, AnHour}},
     "",
     {{"Tracked", 4}, {"Late 1", 1}, {"Late 2", 1}, {"Late 3", 1}, {"Late 4", 2}},
     1 + 2,
     {"rate limit: held back 3 traces of \"Tracked\" in 1h",
      "rate limit: held back 3 traces of other senders in 1h"}},
    {"OtherSendersWithoutALimitAllPass",
     {{"Tracked", 1, AnHour}},
     "",
     {{"Late 1", 3}, {"Late 2", 3}},
     6,
     {}},
    {"EachLimitHasItsOwnOtherSenders",
     {{"Billing_*", 1, AnHour}, {"", 1, AnHour}},
     "",
     {{"Billing Late 1", 1}, {"Billing Late 2", 2}, {"Late 1", 1}, {"Late 2", 1}},
     2,
     {"rate limit: held back 2 traces of other senders matching \"Billing_*\" in 1h",
      "rate limit: held back 1 trace of other senders in 1h"}},
    {"AFileModulesOtherSendersAreToldInItsFile",
     {{"", 1, AnHour}},
     "orders",
     {{"Tracked", 1}, {"Late 1", 1}, {"Late 2", 1}, {"Late 3", 1}},
     1,
     {"rate limit: held back 1 trace of \"Tracked\" in 1h",
      "rate limit: held back 2 traces of other senders in 1h"}},
};

using RateLimitBoundTest = WithParam<RateLimitTest, BoundCase>;

TEST_P(RateLimitBoundTest, SendersPastTheTrackedKeysAreCountedTogetherAndTold)
{
    const BoundCase &row = GetParam();
    ASSERT_TRUE(StartManager(Limited(row.limits)));
    const auto send = [&row](const std::string &sender, const std::string &text)
    {
        EXPECT_TRUE(row.fileModule.empty()
                        ? Trace(sender, PELM_LOG_INFO, text.c_str())
                        : AppTrace(sender, PELM_LOG_INFO, text.c_str(), row.fileModule.c_str()));
    };
    send("Tracked", "first");
    for (std::size_t filler = 1; filler < pelmbaseutil::RateLimiter::kMaxKeys; ++filler)
    {
        send("Filler " + std::to_string(filler), "filler");
    }
    std::uint64_t sentAfter = 0;
    for (const Sent &sent : row.sent)
    {
        for (int i = 0; i < sent.traces; ++i)
        {
            send(sent.sender, "after");
            ++sentAfter;
        }
    }
    const std::string destination =
        row.fileModule.empty() ? DefaultFile().string() : ModuleFile(row.fileModule).string();
    EXPECT_EQ(StatsOf(destination).linesHeldBack, sentAfter - row.passing);
    ShutdownDebugMgr();

    const std::vector<TraceLine> lines =
        row.fileModule.empty() ? DefaultLines() : ModuleLines(row.fileModule);
    EXPECT_EQ(static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(),
                                                     [](const TraceLine &line)
                                                     { return line.text == "after"; })),
              row.passing);
    std::vector<std::string> notices;
    for (const TraceLine &line : NoticesIn(lines))
    {
        notices.push_back(line.text);
    }
    EXPECT_THAT(notices, ::testing::UnorderedElementsAreArray(row.notices));
}

INSTANTIATE_TEST_SUITE_P(Bound, RateLimitBoundTest, ::testing::ValuesIn(BoundCases), RowName());

TEST_F(RateLimitTest, StatisticsKeepWhatWasHeldBackAfterShutdown)
{
    ASSERT_TRUE(StartManager(Limited({{"", 1, AnHour}})));
    SendTraces("Billing Sub", 4);
    ShutdownDebugMgr();

    const DebugMgrStats stats = GetDebugMgrStats();
    // Guards the index below: an empty list would otherwise be read out of bounds. The default
    // destination is expected as the first row.
    ASSERT_FALSE(stats.destinations.empty());
    EXPECT_EQ(stats.destinations[0].destination, DefaultFile().string());
    EXPECT_EQ(stats.destinations[0].linesHeldBack, 3U);
    // The trace that passed and the notice.
    EXPECT_EQ(stats.destinations[0].linesWritten, 2U);
}

TEST_F(RateLimitTest, AReopenSetsTheLimitsOfTheSettingsFileAnew)
{
    const std::filesystem::path settings = Root() / "trace.conf";
    // The unnamed stream is destroyed at the end of the statement, which closes the file, so its
    // text is complete before the manager reads it.
    std::ofstream(settings) << "rate_limit = Billing_*=2/1h\n";
    DebugMgrOptions options = Options();
    options.settingsFile = settings.string();
    // Given in code, and set again on every reopen, under the file's.
    options.rateLimit = {{"Shipping_*", 1, AnHour}};
    ASSERT_TRUE(StartManager(options));
    SendTraces("Billing Sub", 5);
    SendTraces("Shipping Sub", 3);

    // Opening the stream this way empties the file first, so the old limit of 2 does not remain
    // beside the new one.
    std::ofstream(settings) << "rate_limit = Billing_*=4/1h\n";
    pelmbaseutil::ReopenDebugMgr();
    SendTraces("Billing Sub", 5);
    SendTraces("Shipping Sub", 3);

    EXPECT_EQ(LinesFrom(DefaultLines(), "Billing Sub"), 2U + 4U);
    // The limit of Shipping Sub is the same before and after, yet it gets a new burst: a reopen
    // that changes any of the limits starts its count again too.
    EXPECT_EQ(LinesFrom(DefaultLines(), "Shipping Sub"), 1U + 1U);
    // The statistics run on across the reopen: 5 - 2 and 3 - 1 before it, 5 - 4 and 3 - 1 after
    // it, 8 in all.
    EXPECT_EQ(StatsOf(DefaultFile().string()).linesHeldBack, 3U + 2U + 1U + 2U);

    // The same limits again change nothing: the counts go on.
    pelmbaseutil::ReopenDebugMgr();
    // The burst of 4 is used up since the last change. If this reopen had started the count again,
    // the trace would pass and make 7 lines.
    SendTraces("Billing Sub", 1);
    EXPECT_EQ(LinesFrom(DefaultLines(), "Billing Sub"), 6U);
}

TEST_F(RateLimitTest, AReopenWithoutLimitsLetsEveryTraceThroughAndStillTellsTheHeldBack)
{
    const std::filesystem::path settings = Root() / "trace.conf";
    // A limit without a pattern applies to every sender, so 1 of the 3 traces passes.
    std::ofstream(settings) << "rate_limit = 1/1h\n";
    DebugMgrOptions options = Options();
    options.settingsFile = settings.string();
    ASSERT_TRUE(StartManager(options));
    SendTraces("Billing Sub", 3);

    std::ofstream(settings) << "# no limit\n";
    pelmbaseutil::ReopenDebugMgr();
    SendTraces("Billing Sub", 5);
    EXPECT_EQ(LinesFrom(DefaultLines(), "Billing Sub"), 1U + 5U);

    ShutdownDebugMgr();
    // The 2 traces held under the old limit are still told, once, although no limit is left. The
    // test leaves open whether the reopen or the shut-down writes the notice.
    EXPECT_THAT(NoticesIn(DefaultLines()), ElementsAre(HeldBackNotice(2, "Billing Sub")));
}

TEST_F(RateLimitTest, TheNoticeFollowsTheGlobalMinimum)
{
    DebugMgrOptions options = Limited({{"", 1, AnHour}});
    // The notice is a warning, which is below this minimum, while the error traces of the test are
    // not.
    options.levels.minimum = PELM_LOG_ERROR;
    ASSERT_TRUE(StartManager(options));
    SendTraces("Billing Sub", 3, PELM_LOG_ERROR);
    // Errors are exempt by default, so even with a burst of 1 all three pass and nothing is held.
    EXPECT_EQ(StatsOf(DefaultFile().string()).linesHeldBack, 0U);

    options.rateLimitErrors = true;
    ShutdownDebugMgr();
    ASSERT_TRUE(StartManager(options));
    SendTraces("Billing Sub", 3, PELM_LOG_ERROR);
    // Now errors count: 1 passes and 2 are held, so a notice falls due at the shut-down. The
    // minimum suppresses it, and the statistics are where the number can still be seen.
    EXPECT_EQ(StatsOf(DefaultFile().string()).linesHeldBack, 2U);
    ShutdownDebugMgr();
    EXPECT_THAT(NoticesIn(DefaultLines()), IsEmpty());
}

TEST_F(RateLimitTest, AForkedChildTellsOnlyWhatItHeldBackItself)
{
    if (!ChildMayUseTheAllocatorFreely())
    {
        GTEST_SKIP() << "the child starts a thread, which a fork under AddressSanitizer can hang";
    }
    ASSERT_TRUE(StartManager(Limited({{"", 1, AnHour}})));
    // Leaves the parent with its burst used up and 2 held traces not yet told, which is the state
    // the child inherits through the fork.
    SendTraces("Billing Sub", 3);

    const ChildEnd end = RunInChild(
        []
        {
            // The child counts on from its parent: the burst is used up.
            Trace("Billing Sub", PELM_LOG_INFO, "from the child");
            // Makes the child write its own notice. It must say 1; 3 would mean that it also told
            // the 2 its parent held back.
            ShutdownDebugMgr();
            return 0;
        });
    ASSERT_EQ(end.exitStatus, 0) << Describe(end);
    // The child has ended by now, so the parent's notice comes after the child's and the order of
    // the lines below is fixed.
    ShutdownDebugMgr();

    EXPECT_THAT(DefaultLines(),
                ElementsAre(TraceLine{"info", "Billing Sub", "trace 0"},
                            HeldBackNotice(1, "Billing Sub"), HeldBackNotice(2, "Billing Sub")));
}

TEST_F(RateLimitTest, ThreadsRacingOnOneSenderPassExactlyTheBurstAndLoseNoCount)
{
    constexpr std::size_t Threads = 8;
    constexpr std::size_t TracesEach = 2000;
    constexpr std::uint64_t Burst = 1000;
    ASSERT_TRUE(StartManager(Limited({{"", Burst, AnHour}})));
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < Threads; ++t)
    {
        // All threads use one sender, so that they compete for a single count.
        threads.emplace_back([] { SendTraces("Billing Sub", TracesEach); });
    }
    for (std::thread &thread : threads)
    {
        thread.join();
    }
    // 8 * 2000 - 1000 = 15000. The statistics are read after the joins, when no thread can add to
    // them.
    const std::uint64_t held = Threads * TracesEach - Burst;
    EXPECT_EQ(StatsOf(DefaultFile().string()).linesHeldBack, held);

    ShutdownDebugMgr();
    const std::vector<TraceLine> lines = DefaultLines();
    EXPECT_EQ(LinesFrom(lines, "Billing Sub"), Burst);
    // A single notice with the full number: no held trace is missed, and none is told in a second
    // line.
    EXPECT_THAT(NoticesIn(lines), ElementsAre(HeldBackNotice(held, "Billing Sub")));
}

} // namespace
} // namespace norv::testing

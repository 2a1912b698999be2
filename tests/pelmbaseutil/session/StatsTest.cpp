// What GetDebugMgrStats() counts, and a file module whose file opens only
// later: it is tried again, and its lines reach the file once it opens.
#include "TraceManagerTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

namespace norv::testing
{
namespace
{

using pelmbaseutil::DebugMgrStats;
using pelmbaseutil::DestinationStats;
using pelmbaseutil::GetDebugMgrStats;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Indexes the counts by destination name. Two entries with the same name would become one, which
// the size checks in the test below would notice.
std::map<std::string, DestinationStats> ByDestination(const DebugMgrStats &stats)
{
    std::map<std::string, DestinationStats> destinations;
    for (const DestinationStats &destination : stats.destinations)
    {
        destinations[destination.destination] = destination;
    }
    return destinations;
}

using StatsTest = TraceManagerTest;

TEST_F(StatsTest, CountsLinesPerDestinationAndRefusedNames)
{
    EXPECT_FALSE(GetDebugMgrStats().initialised);
    ASSERT_TRUE(StartManager());
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(Trace("Sender", PELM_LOG_INFO, "default"));
    }
    EXPECT_TRUE(AppTrace("Sender", PELM_LOG_INFO, "alpha", "alpha"));
    EXPECT_TRUE(AppTrace("Sender", PELM_LOG_INFO, "alpha", "alpha"));
    EXPECT_TRUE(AppTrace("Sender", PELM_LOG_INFO, "beta", "beta"));
    EXPECT_FALSE(AppTrace("Sender", PELM_LOG_INFO, "refused", "../outside"));
    // An empty module name is refused as well, which makes two refusals together with the one
    // before.
    EXPECT_FALSE(AppTrace("Sender", PELM_LOG_INFO, "refused", ""));

    const DebugMgrStats stats = GetDebugMgrStats();
    EXPECT_TRUE(stats.initialised);
    EXPECT_EQ(stats.refusedNames, 2u);
    ASSERT_FALSE(stats.destinations.empty());
    // The default destination is expected at the head of the list, before the file modules.
    EXPECT_EQ(stats.destinations.front().destination, DefaultFile().string());
    // Not const, because the lookups use operator[], which adds an empty entry for a missing name.
    // That is also why the size is checked before them.
    std::map<std::string, DestinationStats> destinations = ByDestination(stats);
    ASSERT_EQ(destinations.size(), 3u);
    // The refused names' lines went to the default destination, marked.
    EXPECT_EQ(destinations[DefaultFile().string()].linesWritten, 5u);
    EXPECT_EQ(destinations[ModuleFile("alpha").string()].linesWritten, 2u);
    EXPECT_EQ(destinations[ModuleFile("beta").string()].linesWritten, 1u);
    // The lines with refused names were written, though elsewhere than asked, so they must not
    // count as lost here.
    for (const auto &[name, destination] : destinations)
    {
        EXPECT_EQ(destination.linesLost, 0u) << name;
        EXPECT_THAT(destination.lastError, IsEmpty()) << name;
    }

    // After the shut-down: the ended session's final counts, until the next
    // start.
    ShutdownDebugMgr();
    const DebugMgrStats ended = GetDebugMgrStats();
    EXPECT_FALSE(ended.initialised);
    EXPECT_EQ(ended.refusedNames, 2u);
    std::map<std::string, DestinationStats> endedDestinations = ByDestination(ended);
    // Compared before operator[] below can add entries and hide a missing destination.
    ASSERT_EQ(endedDestinations.size(), destinations.size());
    for (const auto &[name, destination] : destinations)
    {
        EXPECT_EQ(endedDestinations[name].linesWritten, destination.linesWritten) << name;
        EXPECT_EQ(endedDestinations[name].linesLost, 0u) << name;
    }
    ASSERT_TRUE(StartManager());
    // The new session counts from zero instead of carrying on from the five lines of the one
    // before.
    EXPECT_EQ(ByDestination(GetDebugMgrStats())[DefaultFile().string()].linesWritten, 0u);
}

TEST_F(StatsTest, AFileThatCannotOpenIsTriedAgainAndCountsWhatWentElsewhere)
{
    DebugMgrOptions options = Options();
    // Not created yet, so the module's file cannot open, while the default file lies outside this
    // folder and works.
    const std::filesystem::path later = ModulesFolder() / "later";
    options.file.folder = later.string();
    ASSERT_TRUE(StartManager(options));
    // False because the line went to the default destination instead of its module.
    EXPECT_FALSE(AppTrace("Sender", PELM_LOG_INFO, "before", "module"));
    const DestinationStats missing =
        ByDestination(GetDebugMgrStats())[(later / "module.log").string()];
    // Lost from the module's point of view, although the text itself reached the default file.
    EXPECT_EQ(missing.linesLost, 1u);
    EXPECT_THAT(missing.lastError, HasSubstr("cannot open"));

    // Made while the manager runs: the folder and the file are tried again.
    std::filesystem::create_directory(later);
    // Starts at 1 for the "before" trace, which was redirected already.
    int redirected = 1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Repeats the trace until it reaches the module's file. A false result means one more
    // redirected line, which the body counts. The deadline turns a file that is not opened again
    // into a failure instead of an endless loop.
    while (!AppTrace("Sender", PELM_LOG_INFO, "after", "module") &&
           std::chrono::steady_clock::now() < deadline)
    {
        ++redirected;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ShutdownDebugMgr();

    // The redirected lines are not written again once the file opens, so it holds just the trace
    // that succeeded.
    EXPECT_THAT(ReadTraceLines(later / "module.log"), ElementsAre(HasText("after")));
    int marked = 0;
    for (const TraceLine &line : ReadTraceLines(DefaultFile()))
    {
        // rfind() with position 0 matches at the start of the text alone, where the marker is put.
        marked += line.text.rfind("[file module unavailable: \"module\"] ", 0) == 0 ? 1 : 0;
    }
    // One marked line for each false result: if the loop fails twice before it succeeds, the
    // default file must hold three.
    EXPECT_EQ(marked, redirected);
}

} // namespace
} // namespace norv::testing

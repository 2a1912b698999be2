// Log rotation: by renaming (logrotate's "create"), noticed on its own or on
// ReopenDebugMgr and RequestReopenDebugMgr, and by size.
#include "NamedRows.h"
#include "TraceManagerTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace norv::testing
{
namespace
{

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Le;
using ::testing::Not;

// Appends the number to the whole name, as in "module.log.1". Rotation by size gives its files the
// same names, so this serves both for renaming by hand and for finding what the manager renamed.
std::filesystem::path Numbered(const std::filesystem::path &file, int number)
{
    return file.string() + "." + std::to_string(number);
}

// Starts the manager with the fixture's usual options before the test body. A test that needs
// other options has to shut it down first and start it again.
class RotationTest : public TraceManagerTest
{
protected:
    void SetUp() override
    {
        TraceManagerTest::SetUp();
        ASSERT_TRUE(StartManager());
    }

    // Traces "<prefix> <n>" to the module (and the same to the default
    // destination) until the file at the module's name holds a line, at most
    // for a long while; returns the texts traced.
    std::vector<std::string> TraceUntilTheNameHasALine(const std::string &prefix)
    {
        // A rename the manager has to notice on its own may take effect some traces later, so this
        // polls instead of expecting the very next line in the new file. The number is the count
        // traced so far: "after 0", "after 1" and so on.
        std::vector<std::string> traced;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Right after the rename or removal there is no file at the name, and the loop counts on
        // ReadLines giving no lines then. If the deadline passes, the loop just ends, and the
        // caller's checks of the new file fail.
        while (ReadLines(ModuleFile("module")).empty() &&
               std::chrono::steady_clock::now() < deadline)
        {
            traced.push_back(prefix + " " + std::to_string(traced.size()));
            EXPECT_TRUE(AppTrace("Sender", PELM_LOG_INFO, traced.back().c_str(), "module"));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return traced;
    }
};

TEST_F(RotationTest, ARenamedFileIsFollowedByANewOneAtItsName)
{
    ASSERT_TRUE(AppTrace("Sender", PELM_LOG_INFO, "before", "module"));
    std::filesystem::rename(ModuleFile("module"), Numbered(ModuleFile("module"), 1));

    const std::vector<std::string> traced = TraceUntilTheNameHasALine("after");
    ShutdownDebugMgr();

    // Which line is the first in the new file depends on timing, so the two files are joined
    // before comparing. With "before" and "after 0" in the renamed file and "after 1" in the new
    // one, the joined list still has to be all the texts in order, none lost or doubled at the
    // switch.
    std::vector<std::string> written = TextsOf(Numbered(ModuleFile("module"), 1));
    const std::vector<std::string> later = TextsOf(ModuleFile("module"));
    ASSERT_THAT(later, Not(IsEmpty()));
    written.insert(written.end(), later.begin(), later.end());
    std::vector<std::string> expected{"before"};
    expected.insert(expected.end(), traced.begin(), traced.end());
    EXPECT_THAT(written, ElementsAreArray(expected));
}

TEST_F(RotationTest, ARemovedFileIsMadeAgain)
{
    ASSERT_TRUE(AppTrace("Sender", PELM_LOG_INFO, "before", "module"));
    std::filesystem::remove(ModuleFile("module"));

    const std::vector<std::string> traced = TraceUntilTheNameHasALine("after");
    ShutdownDebugMgr();

    // Lines written before the removal was noticed went to a file without a name and cannot be
    // read back. The loop stops at the first line it sees at the name, so the new file holds the
    // last text traced and no other.
    EXPECT_THAT(TextsOf(ModuleFile("module")), ElementsAre(traced.back()));
}

struct ReopenWay
{
    const char *name;
    std::function<void()> reopen;
};

// raise returns after the handler has run, so the request is made by the time this function
// returns. The handler only asks; the tests expect the reopening to be done for the next trace.
// The default action is put back so that the handler does not outlive the row.
void AskFromASignalHandler()
{
    std::signal(SIGHUP, [](int) { pelmbaseutil::RequestReopenDebugMgr(); });
    std::raise(SIGHUP);
    std::signal(SIGHUP, SIG_DFL);
}

const ReopenWay ReopenWays[] = {
    {"ReopenDebugMgr", [] { pelmbaseutil::ReopenDebugMgr(); }},
    {"RequestedFromASignalHandler", AskFromASignalHandler},
};

// Runs both tests below once for each way of reopening, on top of the manager that RotationTest
// has started.
class ReopenTest : public WithParam<RotationTest, ReopenWay>
{
protected:
    // A line to the module and one to the default destination, both files
    // renamed, the row's reopen, a line to each again: the old lines are in
    // the renamed files, the new ones in new files at the names.
    void TraceRenameReopenAndTraceAgain()
    {
        ASSERT_TRUE(AppTrace("Sender", PELM_LOG_INFO, "old module", "module"));
        ASSERT_TRUE(Trace("Sender", PELM_LOG_INFO, "old default"));
        // An open descriptor follows the file through a rename, so without the reopen the next
        // lines could still land in the renamed files. Both destinations are renamed because one
        // reopen has to cover them both.
        std::filesystem::rename(ModuleFile("module"), Numbered(ModuleFile("module"), 1));
        std::filesystem::rename(DefaultFile(), Numbered(DefaultFile(), 1));

        // No polling here, unlike after a rename that the manager has to notice by itself: the
        // very next line must already go to the new file.
        GetParam().reopen();
        ASSERT_TRUE(AppTrace("Sender", PELM_LOG_INFO, "new module", "module"));
        ASSERT_TRUE(Trace("Sender", PELM_LOG_INFO, "new default"));
        ShutdownDebugMgr();

        EXPECT_THAT(TextsOf(Numbered(ModuleFile("module"), 1)), ElementsAre("old module"));
        EXPECT_THAT(TextsOf(ModuleFile("module")), ElementsAre("new module"));
        EXPECT_THAT(TextsOf(Numbered(DefaultFile(), 1)), ElementsAre("old default"));
        EXPECT_THAT(TextsOf(DefaultFile()), ElementsAre("new default"));
    }
};

TEST_P(ReopenTest, TheNextLinesGoToNewFilesAtTheNames)
{
    TraceRenameReopenAndTraceAgain();
}

TEST_P(ReopenTest, LinesBufferedBeforeTheRenameGoToTheRenamedFiles)
{
    // SetUp has started a manager without this batch size; it has to end before one with other
    // options can take its place.
    ShutdownDebugMgr();
    DebugMgrOptions options = Options();
    // Large enough that the old lines can still be in memory when their files are renamed. The
    // reopen has to write them through the old descriptors first, or they would turn up beside the
    // new lines.
    options.file.batchBytes = 64 * 1024;
    ASSERT_TRUE(StartManager(options));
    TraceRenameReopenAndTraceAgain();
}

INSTANTIATE_TEST_SUITE_P(Ways, ReopenTest, ::testing::ValuesIn(ReopenWays), RowName());

TEST_F(RotationTest, WhenNoNewFileOpensTheOldOneKeepsTheLines)
{
    ASSERT_TRUE(AppTrace("Sender", PELM_LOG_INFO, "before", "module"));
    std::filesystem::rename(ModuleFile("module"), Numbered(ModuleFile("module"), 1));
    // A directory at the name makes opening a file for writing there fail, so the manager has to
    // go on with the descriptor it holds, which leads to the renamed file.
    std::filesystem::create_directory(ModuleFile("module"));

    pelmbaseutil::ReopenDebugMgr();
    ASSERT_TRUE(AppTrace("Sender", PELM_LOG_INFO, "after", "module"));
    // Taken while the manager runs, before the shutdown ends its destinations.
    const pelmbaseutil::DebugMgrStats stats = pelmbaseutil::GetDebugMgrStats();
    ShutdownDebugMgr();

    EXPECT_THAT(TextsOf(Numbered(ModuleFile("module"), 1)), ElementsAre("before", "after"));
    // Without this flag the loop would pass silently when no destination's name contains
    // "module.log".
    bool reported = false;
    for (const pelmbaseutil::DestinationStats &destination : stats.destinations)
    {
        if (destination.destination.find("module.log") != std::string::npos)
        {
            reported = true;
            EXPECT_THAT(destination.lastError, HasSubstr("cannot reopen: Is a directory"));
        }
    }
    EXPECT_TRUE(reported);
}

struct SizeRotationCase
{
    const char *name;
    // Counts the renamed files, not the current one: 3 allows <name>.1 to <name>.3 beside <name>,
    // and 0 keeps <name> alone.
    unsigned maxFiles;
    // The default destination's file, else a file module's.
    bool defaultDestination;
};

const SizeRotationCase SizeRotations[] = {
    {"FileModuleKeepsThree", 3, false},
    {"DefaultDestinationKeepsThree", 3, true},
    {"FileModuleKeepsOne", 1, false},
    {"FileModuleKeepsNone", 0, false},
};

class SizeRotationTest : public WithParam<TraceManagerTest, SizeRotationCase>
{
protected:
    // Small enough for 200 lines to rotate several times: with maxFiles 3 they have to overfill
    // three files, or <name>.3 would not exist and the test would fail.
    static constexpr std::uint64_t MaxFileBytes = 2000;

    void SetUp() override
    {
        TraceManagerTest::SetUp();
        DebugMgrOptions options = Options();
        options.file.maxFileBytes = MaxFileBytes;
        options.file.maxFiles = GetParam().maxFiles;
        ASSERT_TRUE(StartManager(options));
    }

    // Has to choose by the same flag as TraceOne, so that the file checked is the one written.
    std::filesystem::path File() const
    {
        return GetParam().defaultDestination ? DefaultFile() : ModuleFile("module");
    }

    bool TraceOne(const std::string &text) const
    {
        return GetParam().defaultDestination
                   ? Trace("Sender", PELM_LOG_INFO, text.c_str())
                   : AppTrace("Sender", PELM_LOG_INFO, text.c_str(), "module");
    }
};

TEST_P(SizeRotationTest, FullFilesAreRenamedAndTheNewestOnesKept)
{
    constexpr int Lines = 200;
    for (int i = 0; i < Lines; ++i)
    {
        ASSERT_TRUE(TraceOne("line " + std::to_string(i)));
    }
    ShutdownDebugMgr();

    // Oldest first: <name>.<maxFiles> ... <name>.1, <name>.
    std::vector<std::filesystem::path> files;
    // Stops at 1, before the unsigned number could wrap below zero. With maxFiles 0 the body does
    // not run and the current file is the only one checked.
    for (unsigned number = GetParam().maxFiles; number >= 1; --number)
    {
        files.push_back(Numbered(File(), static_cast<int>(number)));
    }
    files.push_back(File());
    EXPECT_FALSE(
        std::filesystem::exists(Numbered(File(), static_cast<int>(GetParam().maxFiles) + 1)));

    std::vector<std::string> kept;
    for (const std::filesystem::path &file : files)
    {
        ASSERT_TRUE(std::filesystem::exists(file)) << file;
        EXPECT_THAT(std::filesystem::file_size(file), Le(MaxFileBytes)) << file;
        const std::vector<std::string> texts = TextsOf(file);
        kept.insert(kept.end(), texts.begin(), texts.end());
    }
    // The newest lines, in order, with none missing in between.
    ASSERT_THAT(kept, Not(IsEmpty()));
    const int first = Lines - static_cast<int>(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i)
    {
        EXPECT_EQ(kept[i], "line " + std::to_string(first + static_cast<int>(i)));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SizeRotationTest, ::testing::ValuesIn(SizeRotations), RowName());

// Where maxFileBytes cuts: a file may fill up to it exactly.
struct FullFileCase
{
    const char *name;
    // maxFileBytes less the size of three lines.
    int spareBytes;
    // Which of four lines "line <n>" are in <name>.1 and in <name>.
    std::vector<std::string> renamed;
    std::vector<std::string> current;
};

// With lines of 60 bytes the first row's limit is 180: the third line fills the file exactly and
// the fourth starts a new one. The second row's limit is 179: two lines take 120, a third would
// make 180, so it already goes to the new file.
const FullFileCase FullFiles[] = {
    {"ExactlyFullStaysWhole", 0, {"line 0", "line 1", "line 2"}, {"line 3"}},
    {"OneByteOverRotates", -1, {"line 0", "line 1"}, {"line 2", "line 3"}},
};

using FilledToTheLimitTest = WithParam<TraceManagerTest, FullFileCase>;

TEST_P(FilledToTheLimitTest, OnlyALineThatPassesTheLimitGoesToANewFile)
{
    // The size of one line, measured: every "line <n>" has the same.
    ASSERT_TRUE(StartManager());
    ASSERT_TRUE(AppTrace("Sender", PELM_LOG_INFO, "line 0", "probe"));
    ShutdownDebugMgr();
    const auto lineBytes = static_cast<int>(std::filesystem::file_size(ModuleFile("probe")));

    DebugMgrOptions options = Options();
    // Computed as int, so that a spare of -1 subtracts before the cast to unsigned.
    options.file.maxFileBytes = static_cast<std::uint64_t>(3 * lineBytes + GetParam().spareBytes);
    ASSERT_TRUE(StartManager(options));
    for (int i = 0; i < 4; ++i)
    {
        // Goes to a module other than "probe", whose file already holds a line that would count
        // toward the limit.
        ASSERT_TRUE(
            AppTrace("Sender", PELM_LOG_INFO, ("line " + std::to_string(i)).c_str(), "module"));
    }
    ShutdownDebugMgr();

    EXPECT_THAT(TextsOf(Numbered(ModuleFile("module"), 1)), ElementsAreArray(GetParam().renamed));
    EXPECT_THAT(TextsOf(ModuleFile("module")), ElementsAreArray(GetParam().current));
    EXPECT_FALSE(std::filesystem::exists(Numbered(ModuleFile("module"), 2)));
}

INSTANTIATE_TEST_SUITE_P(Limits, FilledToTheLimitTest, ::testing::ValuesIn(FullFiles), RowName());

} // namespace
} // namespace norv::testing

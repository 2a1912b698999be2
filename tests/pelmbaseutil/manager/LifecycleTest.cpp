// Start-up, shut-down, flushing and what the start-up options change.
#include "NamedRows.h"
#include "TraceManagerTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace norv::testing
{
namespace
{

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using LifecycleTest = TraceManagerTest;

// The fixture does not start the manager by itself: a test that wants a session calls
// StartManager, and this one leaves that out.
TEST_F(LifecycleTest, NotInitialisedRefusesTracesAndWritesNothing)
{
    EXPECT_FALSE(Manager().IsInit());
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(Trace("Sender", PELM_LOG_ERROR, "lost"));
    EXPECT_FALSE(AppTrace("Sender", PELM_LOG_ERROR, "lost", "module"));
    // A name that points out of the modules folder is refused like the plain one before it. The
    // checks below show that this refusal leaves no message on stdout or stderr and no file
    // either.
    EXPECT_FALSE(AppTrace("Sender", PELM_LOG_ERROR, "lost", "../rejected"));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // The modules folder is there before any trace, so a default.log or a rejected.log beside it
    // would make this set differ.
    EXPECT_EQ(EntryNames(Root()), std::set<std::string>{"modules"});
    EXPECT_THAT(EntryNames(ModulesFolder()), IsEmpty());
}

TEST_F(LifecycleTest, InitTwiceKeepsTheFirstOptions)
{
    ASSERT_TRUE(StartManager());
    // The second options differ in both file and minimum level, so the one info line traced below
    // shows which set is in force: under these it would be dropped, and other.log would exist.
    DebugMgrOptions other = Options();
    other.destinationFile = (Root() / "other.log").string();
    other.levels.minimum = PELM_LOG_ERROR;

    EXPECT_FALSE(StartManager(other));
    EXPECT_TRUE(Manager().IsInit());
    // The return value alone does not prove that the line was written, since a line below the
    // minimum level is accepted too. Finding it in the default file does.
    EXPECT_TRUE(Trace("Sender", PELM_LOG_INFO, "still the first options"));

    EXPECT_THAT(DefaultLines(), ElementsAre(HasText("still the first options")));
    EXPECT_FALSE(std::filesystem::exists(Root() / "other.log"));
}

TEST_F(LifecycleTest, ShutdownTwiceIsHarmlessAndInitWorksAgainWithNewOptions)
{
    // A shut-down before any start must leave the manager able to start. The pair of calls further
    // down covers the other case, a second shut-down after a session has ended.
    ShutdownDebugMgr();
    EXPECT_FALSE(Manager().IsInit());

    ASSERT_TRUE(StartManager());
    EXPECT_TRUE(Trace("Sender", PELM_LOG_INFO, "first session"));
    ShutdownDebugMgr();
    ShutdownDebugMgr();
    EXPECT_FALSE(Manager().IsInit());
    EXPECT_FALSE(Trace("Sender", PELM_LOG_INFO, "between sessions"));
    EXPECT_FALSE(AppTrace("Sender", PELM_LOG_INFO, "between sessions", "module"));

    // The second session gets a file of its own, so a line that strayed from one session into the
    // other, or from the gap between them, would show up in one of the two exact comparisons at
    // the end.
    DebugMgrOptions second = Options();
    second.destinationFile = (Root() / "second.log").string();
    ASSERT_TRUE(StartManager(second));
    EXPECT_TRUE(Manager().IsInit());
    EXPECT_TRUE(Trace("Sender", PELM_LOG_INFO, "second session"));
    ShutdownDebugMgr();

    EXPECT_THAT(ReadTraceLines(DefaultFile()), ElementsAre(HasText("first session")));
    EXPECT_THAT(ReadTraceLines(Root() / "second.log"), ElementsAre(HasText("second session")));
    // The only trace to this module was made between the sessions and refused, so nothing may have
    // created its file.
    EXPECT_FALSE(std::filesystem::exists(ModuleFile("module")));
}

// When a line written to each file reaches it: at shut-down, at a flush, or,
// for an error line, at once.
struct WriteOutCase
{
    // Also the text of the traced lines, so a line found in a file can be matched to its row.
    const char *name;
    PelmLogLevel level;
    // Called once the line is traced; the line is then in the files.
    void (*writeOut)();
    // What IsInit() must return after writeOut: false only for the row that shuts down.
    bool runningAfter;
};

// In the last row writeOut does nothing, so the files are read straight after the traces return:
// an error line must be in its file by then. The info rows depend on the call they make.
const WriteOutCase WriteOutCases[] = {
    {"ShutdownWritesOutBufferedLines", PELM_LOG_INFO, [] { ShutdownDebugMgr(); }, false},
    {"FlushWritesOutBufferedLinesWhileRunning", PELM_LOG_INFO, [] { FlushDebugMgr(); }, true},
    {"ErrorLinesReachTheFileWithoutAFlush", PELM_LOG_ERROR, [] {}, true},
};

using WriteOutTest = WithParam<TraceManagerTest, WriteOutCase>;

TEST_P(WriteOutTest, TracedLineIsInBothFiles)
{
    ASSERT_TRUE(StartManager());
    ASSERT_TRUE(Trace("Sender", GetParam().level, GetParam().name));
    ASSERT_TRUE(AppTrace("Sender", GetParam().level, GetParam().name, "module"));

    GetParam().writeOut();

    EXPECT_THAT(ReadTraceLines(DefaultFile()), ElementsAre(HasText(GetParam().name)));
    EXPECT_THAT(ReadTraceLines(ModuleFile("module")), ElementsAre(HasText(GetParam().name)));
    EXPECT_EQ(Manager().IsInit(), GetParam().runningAfter);
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, WriteOutTest, ::testing::ValuesIn(WriteOutCases), RowName());

TEST_F(LifecycleTest, FlushAndShutdownWithoutInitAreHarmless)
{
    FlushDebugMgr();
    ShutdownDebugMgr();
    EXPECT_FALSE(Manager().IsInit());
    EXPECT_TRUE(StartManager());
}

TEST_F(LifecycleTest, FilesAreAppendedToAcrossSessions)
{
    // The temporary stream closes at the end of the statement, so the line is in the file before
    // the manager opens it.
    std::ofstream(DefaultFile()) << "earlier default line\n";
    std::ofstream(ModuleFile("module")) << "earlier module line\n";
    for (const char *text : {"session one", "session two"})
    {
        ASSERT_TRUE(StartManager());
        ASSERT_TRUE(Trace("Sender", PELM_LOG_INFO, text));
        ASSERT_TRUE(AppTrace("Sender", PELM_LOG_INFO, text, "module"));
        // Needed in each round: a start while the manager is running returns false, so the second
        // round's ASSERT_TRUE would fail.
        ShutdownDebugMgr();
    }

    // Read as plain lines because the first one is not in the trace format, which ReadTraceLines
    // insists on. Only the two lines after it are parsed.
    const std::vector<std::string> defaultLines = ReadLines(DefaultFile());
    // An assertion, not an expectation: the indexing below would run past the end of a shorter
    // vector.
    ASSERT_EQ(defaultLines.size(), 3U);
    EXPECT_EQ(defaultLines[0], "earlier default line");
    EXPECT_THAT(ParseTraceLines({defaultLines[1], defaultLines[2]}),
                ElementsAre(HasText("session one"), HasText("session two")));
    const std::vector<std::string> moduleLines = ReadLines(ModuleFile("module"));
    ASSERT_EQ(moduleLines.size(), 3U);
    EXPECT_EQ(moduleLines[0], "earlier module line");
    EXPECT_THAT(ParseTraceLines({moduleLines[1], moduleLines[2]}),
                ElementsAre(HasText("session one"), HasText("session two")));
}

struct UnopenableDestination
{
    const char *name;
    // Returns the destination file to use under the test's root folder.
    std::function<std::filesystem::path(const std::filesystem::path &root)> prepare;
};

using UnopenableDestinationTest = WithParam<TraceManagerTest, UnopenableDestination>;

TEST_P(UnopenableDestinationTest, InitFailsAndTheManagerStaysNotInitialised)
{
    DebugMgrOptions options = Options();
    options.destinationFile = GetParam().prepare(Root()).string();
    // Taken after prepare, which may itself create a file or folder under the root. What differs
    // later can then only come from the failed start or the refused trace, such as a "missing"
    // folder made on the way.
    const std::set<std::string> entriesBefore = EntryNames(Root());

    EXPECT_FALSE(StartManager(options));
    EXPECT_FALSE(Manager().IsInit());
    EXPECT_FALSE(Trace("Sender", PELM_LOG_ERROR, "lost"));
    EXPECT_EQ(EntryNames(Root()), entriesBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Destinations, UnopenableDestinationTest,
    ::testing::Values(UnopenableDestination{"FolderMissing", [](const std::filesystem::path &root)
                                            { return root / "missing" / "default.log"; }},
                      UnopenableDestination{"FolderIsAFile",
                                            [](const std::filesystem::path &root)
                                            {
                                                std::ofstream(root / "plain") << "not a folder\n";
                                                // A path through a regular file cannot be opened,
                                                // whatever the permissions.
                                                return root / "plain" / "default.log";
                                            }},
                      UnopenableDestination{"FileIsAFolder",
                                            [](const std::filesystem::path &root)
                                            {
                                                // The folder takes the very name the destination
                                                // file should have, so opening it for writing fails.
                                                std::filesystem::create_directory(root /
                                                                                  "default.log");
                                                return root / "default.log";
                                            }},
                      UnopenableDestination{"NoFileName", [](const std::filesystem::path &)
                                            { return std::filesystem::path(); }}),
    RowName());

struct LevelCase
{
    const char *name;
    PelmLogLevel minimum;
    // In the order the test traces them, most severe first, because the comparison is of whole
    // vectors.
    std::vector<std::string> delivered;
};

using MinimumLevelTest = WithParam<TraceManagerTest, LevelCase>;

// Dropping is not failing: with minimum Warning, all three calls on each destination return true,
// yet each file holds just "error" and "warning".
TEST_P(MinimumLevelTest, LessSevereTracesAreAcceptedButDropped)
{
    DebugMgrOptions options = Options();
    options.levels.minimum = GetParam().minimum;
    ASSERT_TRUE(StartManager(options));

    for (const PelmLogLevel level : {PELM_LOG_ERROR, PELM_LOG_WARNING, PELM_LOG_INFO})
    {
        EXPECT_TRUE(Trace("Sender", level, "text"));
        EXPECT_TRUE(AppTrace("Sender", level, "text", "module"));
    }
    ShutdownDebugMgr();

    for (const std::filesystem::path &file : {DefaultFile(), ModuleFile("module")})
    {
        std::vector<std::string> levels;
        for (const TraceLine &line : ReadTraceLines(file))
        {
            levels.push_back(line.level);
        }
        EXPECT_EQ(levels, GetParam().delivered) << file;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Levels, MinimumLevelTest,
    ::testing::Values(LevelCase{"Error", PELM_LOG_ERROR, {"error"}},
                      LevelCase{"Warning", PELM_LOG_WARNING, {"error", "warning"}},
                      LevelCase{"Info", PELM_LOG_INFO, {"error", "warning", "info"}}),
    RowName());

TEST_F(LifecycleTest, FileModuleFolderOptionChoosesWhereModuleFilesGo)
{
    const std::filesystem::path elsewhere = Root() / "elsewhere";
    // The folder has to exist before the trace: a file module whose folder is missing cannot be
    // opened.
    std::filesystem::create_directory(elsewhere);
    DebugMgrOptions options = Options();
    options.file.folder = elsewhere.string();
    ASSERT_TRUE(StartManager(options));
    ASSERT_TRUE(AppTrace("Sender", PELM_LOG_INFO, "placed", "module"));
    ShutdownDebugMgr();

    EXPECT_THAT(ReadTraceLines(elsewhere / "module.log"), ElementsAre(HasText("placed")));
    // Shows that the option replaces the usual folder and does not add a second copy there.
    EXPECT_THAT(EntryNames(ModulesFolder()), IsEmpty());
}

} // namespace
} // namespace norv::testing

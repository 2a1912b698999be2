// Start-up options that meet AppTrace's edge cases: the minimum level against
// refused names and open failures, a file module that is the default
// destination's own file under any spelling of its path, a relative folder,
// and paths holding a zero byte.
#include "NamedRows.h"
#include "TraceManagerTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
using ::testing::SizeIs;

using EdgeOptionsTest = TraceManagerTest;

TEST_F(EdgeOptionsTest, RefusedNameReturnsFalseAlsoBelowTheMinimumLevel)
{
    DebugMgrOptions options = Options();
    options.levels.minimum = PELM_LOG_ERROR;
    ASSERT_TRUE(StartManager(options));

    // Two rules meet here: the level drops the line, and the refused name decides the result. The
    // default file must not show "dropped".
    EXPECT_FALSE(AppTrace("Sender", PELM_LOG_INFO, "dropped", "../escape"));
    // This line passes the minimum, so its text is saved in the default file behind the rejection
    // note, while the result stays false.
    EXPECT_FALSE(AppTrace("Sender", PELM_LOG_ERROR, "kept", "../escape"));
    ShutdownDebugMgr();

    EXPECT_THAT(ReadTraceLines(DefaultFile()),
                ElementsAre(HasText("[file module rejected: \"../escape\"] kept")));
}

TEST_F(EdgeOptionsTest, OpenFailureWarningObeysTheMinimumLevel)
{
    DebugMgrOptions options = Options();
    // The folder is never created, so the failure shows up at the first AppTrace and not at
    // start-up.
    options.file.folder = (ModulesFolder() / "missing").string();
    // A separate warning line about the failed open would be below this minimum, so the redirected
    // error line has to be the only one in the file.
    options.levels.minimum = PELM_LOG_ERROR;
    ASSERT_TRUE(StartManager(options));

    EXPECT_FALSE(AppTrace("Sender", PELM_LOG_ERROR, "redirected", "module"));
    ShutdownDebugMgr();

    EXPECT_THAT(ReadTraceLines(DefaultFile()),
                ElementsAre(HasText("[file module unavailable: \"module\"] redirected")));
}

// The destination file spelled as a path that reaches ModuleFile("shared"),
// the file of the file module "shared"; run with the test's folder as the
// current folder.
struct SharedFileSpelling
{
    const char *name;
    // A plain function pointer, so the rows' lambdas capture nothing. The root is an argument
    // because it is known only once a test's fixture exists.
    std::filesystem::path (*destinationFile)(const std::filesystem::path &root);
};

// Each row reaches modules/shared.log under the root by another route, so comparing the path texts
// would find only the first one equal.
const SharedFileSpelling SharedFileSpellings[] = {
    {"SameSpelling", [](const std::filesystem::path &root) { return root / "modules/shared.log"; }},
    {"DotInThePath",
     [](const std::filesystem::path &root) { return root / "modules/./shared.log"; }},
    {"ParentInThePath",
     [](const std::filesystem::path &root) { return root / "modules/../modules/shared.log"; }},
    {"RelativePath",
     [](const std::filesystem::path &) { return std::filesystem::path("modules/shared.log"); }},
    {"SymlinkedFolder",
     [](const std::filesystem::path &root)
     {
         // The link is made while the row's function runs, so that call must come before the
         // manager starts. A second call for the same root would throw, as the link already
         // exists.
         std::filesystem::create_directory_symlink(root / "modules", root / "link");
         return root / "link/shared.log";
     }},
};

using SharedFileTest = WithParam<EdgeOptionsTest, SharedFileSpelling>;

TEST_P(SharedFileTest, FileModuleThatIsTheDestinationFileKeepsEveryLineWhole)
{
    const std::filesystem::path before = std::filesystem::current_path();
    // The RelativePath row leads to the shared file only from the root, so the folder changes
    // before the manager starts.
    std::filesystem::current_path(Root());
    DebugMgrOptions options = Options();
    options.destinationFile = GetParam().destinationFile(Root()).string();
    const bool started = StartManager(options);

    // Long lines from two writers of one file: with two buffers they would
    // tear at the buffers' flushes.
    const std::string text(300, 't');
    // Both threads together write 8000 lines, which the size check below expects as 2 *
    // LinesPerThread.
    constexpr int LinesPerThread = 4000;
    std::thread direct(
        [&]
        {
            for (int i = 0; i < LinesPerThread; ++i)
            {
                Trace("Direct", PELM_LOG_INFO, text.c_str());
            }
        });
    std::thread viaModule(
        [&]
        {
            for (int i = 0; i < LinesPerThread; ++i)
            {
                AppTrace("Module", PELM_LOG_INFO, text.c_str(), "shared");
            }
        });
    direct.join();
    viaModule.join();
    ShutdownDebugMgr();
    // Restored before the first ASSERT, so a failure cannot leave later tests in another current
    // folder.
    std::filesystem::current_path(before);

    // Checked only now because a failed ASSERT returns at once. Before the joins it would destroy
    // running threads, which ends the program.
    ASSERT_TRUE(started);
    const std::vector<TraceLine> lines = ReadTraceLines(ModuleFile("shared"));
    EXPECT_THAT(lines, SizeIs(2 * LinesPerThread));
    for (const TraceLine &line : lines)
    {
        ASSERT_EQ(line.text, text);
    }
}

TEST_P(SharedFileTest, WithBatchingTheLinesOfBothNamesKeepTheirCallOrder)
{
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(Root());
    DebugMgrOptions options = Options();
    options.destinationFile = GetParam().destinationFile(Root()).string();
    // The batch of 65536 bytes is far larger than the 40 short lines written below, so they do not
    // fill it. Separate buffers would give all "direct" lines in one run and all "via module"
    // lines in another.
    options.file.batchBytes = 64 * 1024;
    const bool started = StartManager(options);

    // Two writers of one file would each hold their lines in a buffer of
    // their own and write them out in two runs.
    std::vector<std::string> traced;
    for (int i = 0; i < 20; ++i)
    {
        traced.push_back("direct " + std::to_string(i));
        // The pointer from back() is used before the next push_back, which may move the strings.
        Trace("Sender", PELM_LOG_INFO, traced.back().c_str());
        traced.push_back("via module " + std::to_string(i));
        AppTrace("Sender", PELM_LOG_INFO, traced.back().c_str(), "shared");
    }
    ShutdownDebugMgr();
    std::filesystem::current_path(before);

    ASSERT_TRUE(started);
    std::vector<std::string> written;
    for (const TraceLine &line : ReadTraceLines(ModuleFile("shared")))
    {
        written.push_back(line.text);
    }
    // The expected order alternates: "direct 0", "via module 0", "direct 1" and so on up to "via
    // module 19".
    EXPECT_EQ(written, traced);
}

INSTANTIATE_TEST_SUITE_P(Spellings, SharedFileTest, ::testing::ValuesIn(SharedFileSpellings),
                         RowName());

TEST_F(EdgeOptionsTest, RelativeFolderIsTakenFromTheCurrentFolderAtStartUp)
{
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(Root());
    DebugMgrOptions options = Options();
    options.file.folder = "modules";
    const bool started = StartManager(options);
    // AppTrace opens its file from another current folder than the one at start-up. Resolving
    // "modules" again here would point to modules/modules.
    std::filesystem::current_path(ModulesFolder());
    const bool written = AppTrace("Sender", PELM_LOG_INFO, "placed", "module");
    std::filesystem::current_path(before);
    ShutdownDebugMgr();

    // The asserts wait until the folder is restored and the manager shut down, so a failed start
    // skips neither step.
    ASSERT_TRUE(started);
    EXPECT_TRUE(written);
    EXPECT_THAT(ReadTraceLines(ModuleFile("module")), ElementsAre(HasText("placed")));
    EXPECT_FALSE(std::filesystem::exists(ModulesFolder() / "modules"));
}

TEST_F(EdgeOptionsTest, DestinationPathWithAZeroByteIsRefused)
{
    DebugMgrOptions options = Options();
    // The string's length includes the zero byte and the tail, while a C path function would see
    // just DefaultFile(). The start must fail instead of opening that shortened path.
    options.destinationFile = DefaultFile().string() + std::string(1, '\0') + "tail";
    EXPECT_FALSE(StartManager(options));
    EXPECT_FALSE(Manager().IsInit());
    // Only the folder that was there before remains, so the refused start left no file behind.
    EXPECT_THAT(EntryNames(Root()), ElementsAre("modules"));
    EXPECT_THAT(EntryNames(ModulesFolder()), IsEmpty());
}

} // namespace
} // namespace norv::testing

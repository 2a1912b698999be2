// Start-up options that meet AppTrace's edge cases: the minimum level against
// refused names and open failures, a file module that is the default
// destination's own file, a relative folder, and paths holding a zero byte.
#include "ManagerTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace pelmbaseutil::tests
{
namespace
{

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

using EdgeOptionsTest = ManagerTest;

TEST_F(EdgeOptionsTest, RefusedNameReturnsFalseAlsoBelowTheMinimumLevel)
{
    DebugMgrOptions options = FileOptions();
    options.minimumLevel = PELM_LOG_ERROR;
    ASSERT_TRUE(InitDebugMgr(options));

    // Info lies below the error minimum, so nothing is written, yet the result still reports the
    // refused name. ElementsAre below accepts one line only, so a written "dropped" would fail the
    // test.
    EXPECT_FALSE(AppTrace("Sender", PELM_LOG_INFO, "dropped", "../escape"));
    // At the minimum level the text is kept: it goes to the default file behind a note of the
    // refused name, and the call still returns false.
    EXPECT_FALSE(AppTrace("Sender", PELM_LOG_ERROR, "kept", "../escape"));
    ShutdownDebugMgr();

    EXPECT_THAT(ReadTraceLines(DefaultFile()),
                ElementsAre(HasText("[file module rejected: \"../escape\"] kept")));
}

TEST_F(EdgeOptionsTest, OpenFailureWarningObeysTheMinimumLevel)
{
    DebugMgrOptions options = FileOptions();
    // Nothing creates this folder, so the manager starts but the module's file cannot be opened at
    // the first AppTrace.
    options.fileModuleFolder = (ModulesFolder() / "missing").string();
    options.minimumLevel = PELM_LOG_ERROR;
    ASSERT_TRUE(InitDebugMgr(options));

    EXPECT_FALSE(AppTrace("Sender", PELM_LOG_ERROR, "redirected", "module"));
    ShutdownDebugMgr();

    EXPECT_THAT(ReadTraceLines(DefaultFile()),
                ElementsAre(HasText("[file module unavailable: \"module\"] redirected")));
}

TEST_F(EdgeOptionsTest, FileModuleThatIsTheDestinationFileKeepsEveryLineWhole)
{
    DebugMgrOptions options = FileOptions();
    // The default destination and the file module "shared" now name one file, so Trace and
    // AppTrace below both write to it.
    options.destinationFile = ModuleFile("shared").string();
    ASSERT_TRUE(InitDebugMgr(options));

    // Long lines from two writers of one file: with two buffers they would
    // tear at the buffers' flushes.
    const std::string text(300, 't');
    // Two threads give 8000 lines of more than 300 bytes each, about 2.4 MB in all.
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

    const std::vector<TraceLine> lines = ReadTraceLines(ModuleFile("shared"));
    EXPECT_THAT(lines, SizeIs(2 * LinesPerThread));
    for (const TraceLine &line : lines)
    {
        // ASSERT stops at the first torn line instead of reporting thousands of them.
        ASSERT_EQ(line.text, text);
    }
}

TEST_F(EdgeOptionsTest, RelativeFolderIsTakenFromTheCurrentFolderAtStartUp)
{
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(Root());
    DebugMgrOptions options = FileOptions();
    options.fileModuleFolder = "modules";
    const bool started = InitDebugMgr(options);
    // The folder changes between start-up and the first AppTrace. A path resolved only when the
    // file is opened would then lead to modules/modules.
    std::filesystem::current_path(ModulesFolder());
    const bool written = AppTrace("Sender", PELM_LOG_INFO, "placed", "module");
    // The current folder belongs to the whole process, so it is put back before the first ASSERT,
    // which would leave the function on failure.
    std::filesystem::current_path(before);
    ShutdownDebugMgr();

    ASSERT_TRUE(started);
    EXPECT_TRUE(written);
    EXPECT_THAT(ReadTraceLines(ModuleFile("module")), ElementsAre(HasText("placed")));
    EXPECT_FALSE(std::filesystem::exists(ModulesFolder() / "modules"));
}

TEST_F(EdgeOptionsTest, DestinationPathWithAZeroByteIsRefused)
{
    DebugMgrOptions options = FileOptions();
    // A C path function stops at the zero byte and would open DefaultFile() itself, without the
    // tail. The folder checks below show that no such file was created.
    options.destinationFile = DefaultFile().string() + std::string(1, '\0') + "tail";
    EXPECT_FALSE(InitDebugMgr(options));
    EXPECT_FALSE(Manager().IsInit());
    EXPECT_THAT(EntryNames(Root()), ElementsAre("modules"));
    EXPECT_THAT(EntryNames(ModulesFolder()), IsEmpty());
}

} // namespace
} // namespace pelmbaseutil::tests

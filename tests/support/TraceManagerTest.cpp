#include "TraceManagerTest.h"

#include "BatchBufferFiles.h"

#include <atomic>

namespace norv::testing
{

void TraceManagerTest::SetUp()
{
    // Shared by all tests in the process, so a repeated test gets a new number and with it new
    // keys from UniqueKey.
    static std::atomic<int> runs{0};
    runOfTest = ++runs;
    ShutdownDebugMgr();
    // A fatal failure in SetUp makes GoogleTest skip the test's body, so no test runs on a manager
    // left initialized.
    ASSERT_FALSE(Manager().IsInit());
    std::filesystem::create_directory(ModulesFolder());
}

void TraceManagerTest::TearDown()
{
    ShutdownDebugMgr();
}

DebugMgrOptions TraceManagerTest::Options() const
{
    DebugMgrOptions options;
    options.destination = TraceDestination::File;
    options.destinationFile = DefaultFile().string();
    options.file.folder = ModulesFolder().string();
    return options;
}

bool TraceManagerTest::StartManager() const
{
    return StartManager(Options());
}

bool TraceManagerTest::StartManager(const DebugMgrOptions &options)
{
    return InitDebugMgr(options);
}

std::filesystem::path TraceManagerTest::ModuleFile(std::string_view fileModule) const
{
    return ModulesFolder() / (std::string(fileModule) + ".log");
}

std::vector<std::filesystem::path> TraceManagerTest::BufferFiles() const
{
    return BatchBufferFiles(ModulesFolder());
}

std::vector<TraceLine> TraceManagerTest::DefaultLines() const
{
    FlushDebugMgr();
    return ReadTraceLines(DefaultFile());
}

std::vector<TraceLine> TraceManagerTest::ModuleLines(std::string_view fileModule) const
{
    FlushDebugMgr();
    return ReadTraceLines(ModuleFile(fileModule));
}

bool TraceManagerTest::Trace(const std::string &sender, PelmLogLevel level, const char *text)
{
    return Manager().Trace(sender, level, text, nullptr, false, false);
}

bool TraceManagerTest::AppTrace(const std::string &sender, PelmLogLevel level, const char *text,
                                const std::string &fileModule)
{
    return Manager().AppTrace(sender, level, text, nullptr, false, false, fileModule);
}

std::string TraceManagerTest::UniqueKey(std::string_view suffix) const
{
    // There is a current test only while one runs, so this must not be called outside one. The key
    // looks like "Suite.Test#3.suffix" in the third run.
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(test->test_suite_name()) + "." + test->name() + "#" +
           std::to_string(runOfTest) + "." + std::string(suffix);
}

} // namespace norv::testing

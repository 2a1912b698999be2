/*
 * Brings the single debug manager of the process into a known state around each test and wraps its
 * trace calls with fixed arguments. The manager is shut down both before and after a test, so one
 * that ended badly does not affect the next. Files are read only after a flush.
 */
#include "ManagerTest.h"

#include <atomic>

namespace pelmbaseutil::tests
{

void ManagerTest::SetUp()
{
    // Static, since each test gets a new fixture object: a test repeated in the same process still
    // gets a new number.
    static std::atomic<int> runs{0};
    run_ = ++runs;
    ShutdownDebugMgr();
    // A failure here is fatal and leaves SetUp, so the test body does not run against a manager
    // that is still up.
    ASSERT_FALSE(Manager().IsInit());
    std::filesystem::create_directory(ModulesFolder());
}

void ManagerTest::TearDown()
{
    ShutdownDebugMgr();
}

DebugMgrOptions ManagerTest::FileOptions() const
{
    DebugMgrOptions options;
    options.destination = TraceDestination::File;
    options.destinationFile = DefaultFile().string();
    options.fileModuleFolder = ModulesFolder().string();
    return options;
}

std::filesystem::path ManagerTest::ModuleFile(std::string_view fileModule) const
{
    return ModulesFolder() / (std::string(fileModule) + ".log");
}

std::vector<TraceLine> ManagerTest::DefaultLines() const
{
    FlushDebugMgr();
    return ReadTraceLines(DefaultFile());
}

std::vector<TraceLine> ManagerTest::ModuleLines(std::string_view fileModule) const
{
    FlushDebugMgr();
    return ReadTraceLines(ModuleFile(fileModule));
}

bool ManagerTest::Trace(const std::string &sender, PelmLogLevel level, const char *text)
{
    return Manager().Trace(sender, level, text, nullptr, false, false);
}

bool ManagerTest::AppTrace(const std::string &sender, PelmLogLevel level, const char *text,
                           const std::string &fileModule)
{
    return Manager().AppTrace(sender, level, text, nullptr, false, false, fileModule);
}

std::string ManagerTest::UniqueKey(std::string_view suffix) const
{
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Suite, test, run and suffix together, such as "ManagerTest.Writes#3.a" for the third set-up
    // in the process.
    return std::string(test->test_suite_name()) + "." + test->name() + "#" + std::to_string(run_) +
           "." + std::string(suffix);
}

} // namespace pelmbaseutil::tests

// Threads that all meet the same new file modules at one moment: the
// manager keeps one entry for each name, however many threads add it at once.
#include "TraceManagerTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace norv::testing
{
namespace
{

using pelmbaseutil::DestinationStats;
using pelmbaseutil::GetDebugMgrStats;
using ::testing::ElementsAre;

using FirstUseTogetherTest = TraceManagerTest;

// Runs body on count threads, each of which waits until all of them have
// started, so that they begin at one moment.
template <typename Body>
void RunTogether(int count, Body body)
{
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int index = 0; index < count; ++index)
    {
        threads.emplace_back(
            [&started, &body, count]
            {
                started.fetch_add(1);
                while (started.load() < count)
                {
                    std::this_thread::yield();
                }
                body();
            });
    }
    for (std::thread &thread : threads)
    {
        thread.join();
    }
}

std::string ModuleName(int module)
{
    return "module" + std::to_string(module);
}

// The file module named by the manager's warning that it cannot open one;
// empty for any other line.
std::string CannotOpenModuleOf(const TraceLine &line)
{
    const std::string prefix = "cannot open file module \"";
    if (line.sender != "pelmbaseutil" || line.text.rfind(prefix, 0) != 0)
    {
        return "";
    }
    return line.text.substr(prefix.size(), line.text.find('"', prefix.size()) - prefix.size());
}

// Every thread meets every file module first at the same moment as the
// others, and none of them can open: each module is one entry of the manager,
// so one warning says it cannot open and one count holds all its lost lines.
TEST_F(FirstUseTogetherTest, EachModuleWarnsOnceAndCountsAllItsLostLinesInOnePlace)
{
    constexpr int Threads = 16;
    // Enough for the table of names to grow while the threads insert.
    constexpr int Modules = 100;
    const std::filesystem::path missing = ModulesFolder() / "missing";
    DebugMgrOptions options = Options();
    options.file.folder = missing.string();
    ASSERT_TRUE(StartManager(options));

    RunTogether(Threads,
                []
                {
                    for (int module = 0; module < Modules; ++module)
                    {
                        EXPECT_FALSE(AppTrace("Sender", PELM_LOG_INFO, "text", ModuleName(module)));
                    }
                });
    const std::vector<DestinationStats> destinations = GetDebugMgrStats().destinations;
    ShutdownDebugMgr();

    std::map<std::string, int> warnings;
    for (const TraceLine &line : ReadTraceLines(DefaultFile()))
    {
        const std::string module = CannotOpenModuleOf(line);
        if (!module.empty())
        {
            ++warnings[module];
        }
    }
    std::map<std::string, std::vector<std::uint64_t>> lossesByFile;
    for (const DestinationStats &destination : destinations)
    {
        lossesByFile[destination.destination].push_back(destination.linesLost);
    }
    for (int module = 0; module < Modules; ++module)
    {
        EXPECT_EQ(warnings[ModuleName(module)], 1) << ModuleName(module);
        EXPECT_THAT(lossesByFile[(missing / (ModuleName(module) + ".log")).string()],
                    ElementsAre(static_cast<std::uint64_t>(Threads)))
            << ModuleName(module);
    }
    EXPECT_EQ(warnings.size(), static_cast<std::size_t>(Modules));
}

} // namespace
} // namespace norv::testing

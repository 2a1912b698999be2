// How many files the manager keeps open: at most DebugMgrOptions::file.maxOpenFiles
// file modules, however many there are, so the host keeps descriptors of its own.
#include "ChildProcess.h"
#include "NamedRows.h"
#include "TraceManagerTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace norv::testing
{
namespace
{

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Le;
using ::testing::SizeIs;

// The names of the files in folder that this process has open.
std::multiset<std::string> OpenFilesIn(const std::filesystem::path &folder)
{
    // The links in /proc/self/fd name resolved paths, so the folder is resolved too; canonical
    // throws when it does not exist. The slash at the end keeps a sibling such as "<folder>2" from
    // matching.
    const std::string prefix = std::filesystem::canonical(folder).string() + "/";
    std::multiset<std::string> names;
    for (const std::filesystem::directory_entry &fd :
         std::filesystem::directory_iterator("/proc/self/fd"))
    {
        // With an error_code, a descriptor whose link cannot be read, perhaps closed since it was
        // listed, is skipped instead of throwing.
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(fd.path(), error);
        if (!error && target.string().rfind(prefix, 0) == 0)
        {
            // Names are relative to the folder, and a file that is open twice counts twice.
            names.insert(target.string().substr(prefix.size()));
        }
    }
    return names;
}

using OpenFileLimitTest = TraceManagerTest;

TEST_F(OpenFileLimitTest, AtMostTheLimitIsOpenAndClosedFilesOpenAgainOnDemand)
{
    DebugMgrOptions options = Options();
    options.file.maxOpenFiles = 4;
    ASSERT_TRUE(StartManager(options));

    // Five times the limit: when a module's turn comes again in round 1, 19 others have been
    // traced since, so with the least recently used file closed first its own is closed by then
    // and has to be opened again.
    constexpr int Modules = 20;
    for (int round = 0; round < 2; ++round)
    {
        for (int module = 0; module < Modules; ++module)
        {
            const std::string text = "round " + std::to_string(round);
            ASSERT_TRUE(
                AppTrace("Sender", PELM_LOG_INFO, text.c_str(), "module" + std::to_string(module)));
            // Checked after each trace while the manager runs; a single look at the end would miss
            // a limit passed in between.
            ASSERT_THAT(OpenFilesIn(ModulesFolder()), SizeIs(Le(4u)));
        }
    }
    ShutdownDebugMgr();

    EXPECT_THAT(OpenFilesIn(ModulesFolder()), IsEmpty());
    for (int module = 0; module < Modules; ++module)
    {
        // Both rounds in order show that a file opened again is appended to; truncating it would
        // leave "round 1" alone.
        EXPECT_THAT(ReadTraceLines(ModuleFile("module" + std::to_string(module))),
                    ElementsAre(HasText("round 0"), HasText("round 1")));
    }
}

// With maxOpenFiles 2, traces to file modules in turn, and which of their
// files are open after the last.
struct LeastRecentlyUsedCase
{
    const char *name;
    std::vector<std::string> modules;
    std::multiset<std::string> open;
};

// In the first row b is the file used longest ago when c needs room, because a was used again;
// closing in the order of opening would leave b and c instead. In the second row a is both the
// first opened and the longest unused.
const LeastRecentlyUsedCase LeastRecentlyUsed[] = {
    {"AFileUsedAgainStaysOpen", {"a", "b", "a", "c"}, {"a.log", "c.log"}},
    {"TheFirstOpenedCloses", {"a", "b", "c"}, {"b.log", "c.log"}},
};

using LeastRecentlyUsedTest = WithParam<OpenFileLimitTest, LeastRecentlyUsedCase>;

TEST_P(LeastRecentlyUsedTest, TheFileUsedLongestAgoIsClosedToMakeRoom)
{
    DebugMgrOptions options = Options();
    options.file.maxOpenFiles = 2;
    ASSERT_TRUE(StartManager(options));

    for (const std::string &module : GetParam().modules)
    {
        // Apart by more than the few milliseconds of the manager's clock.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(AppTrace("Sender", PELM_LOG_INFO, module.c_str(), module));
    }

    // Has to come before any shutdown, after which none of the files would be open.
    EXPECT_EQ(OpenFilesIn(ModulesFolder()), GetParam().open);
}

INSTANTIATE_TEST_SUITE_P(Turns, LeastRecentlyUsedTest, ::testing::ValuesIn(LeastRecentlyUsed),
                         RowName());

TEST_F(OpenFileLimitTest, AFileClosedToMakeRoomWritesItsBatchFirst)
{
    DebugMgrOptions options = Options();
    options.file.maxOpenFiles = 1;
    // The short lines do not fill 64 KiB, so "to a" can still be in memory when b needs the one
    // open file. If closing dropped the batch, that line would be missing from a's file.
    options.file.batchBytes = 64 * 1024;
    ASSERT_TRUE(StartManager(options));

    ASSERT_TRUE(AppTrace("Sender", PELM_LOG_INFO, "to a", "a"));
    ASSERT_TRUE(AppTrace("Sender", PELM_LOG_INFO, "to b", "b"));
    ShutdownDebugMgr();

    EXPECT_THAT(ReadTraceLines(ModuleFile("a")), ElementsAre(HasText("to a")));
    EXPECT_THAT(ReadTraceLines(ModuleFile("b")), ElementsAre(HasText("to b")));
}

TEST_F(OpenFileLimitTest, NoLimitIsRefused)
{
    DebugMgrOptions options = Options();
    // Zero makes the start fail; it does not stand for "unlimited".
    options.file.maxOpenFiles = 0;
    EXPECT_FALSE(StartManager(options));
}

TEST_F(OpenFileLimitTest, ThousandsOfModulesLeaveTheHostItsDescriptors)
{
    constexpr int Modules = 5000;
    const ChildEnd end = RunInChild(
        [this]
        {
            rlimit limit{};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            // Lowers the soft limit of the child alone, and before the manager starts, so the
            // manager runs under it from its first file on.
            limit.rlim_cur = 256;
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0 || !StartManager())
            {
                // The statuses 1, 2 and 3 tell the parent which step failed: the setup, a trace or
                // the host's own open.
                return 1;
            }
            for (int module = 0; module < Modules; ++module)
            {
                if (!AppTrace("Sender", PELM_LOG_INFO, "text", "m" + std::to_string(module)))
                {
                    return 2;
                }
            }
            // The host's own files still open, the manager still running.
            std::vector<int> own;
            // These descriptors are held together: 100 of the 256 leave at most 156 for the
            // manager and the rest of the process.
            for (int i = 0; i < 100; ++i)
            {
                own.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
                if (own.back() < 0)
                {
                    return 3;
                }
            }
            ShutdownDebugMgr();
            return 0;
        });
    ASSERT_EQ(end.exitStatus, 0) << Describe(end);
    for (int module = 0; module < Modules; ++module)
    {
        EXPECT_THAT(ReadTraceLines(ModuleFile("m" + std::to_string(module))),
                    ElementsAre(HasText("text")));
    }
}

} // namespace
} // namespace norv::testing

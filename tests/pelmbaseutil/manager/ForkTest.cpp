// fork() while other threads trace: the child can trace, flush and shut
// down, nothing the parent buffered is written twice, and a program the child
// executes holds none of the manager's files.
#include "ChildProcess.h"
#include "NamedRows.h"
#include "TraceManagerTest.h"
#include "WaitUntil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace norv::testing
{
namespace
{

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Whether file exists and holds anything, without reading a large one.
bool HasBytes(const std::filesystem::path &file)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    return !error && size > 0;
}

// What a forked child does with the manager it inherited.
struct ChildWork
{
    const char *name;
    void (*work)(int child);
    // Whether the work starts a thread in the child and waits for it.
    bool startsAThread;
    // Whether it shuts the manager down, which waits for its flusher.
    bool shutsDown;
};

void TraceOnce(int child)
{
    const std::string text = "child " + std::to_string(child);
    PelmDebugMgr::Instance()->AppTrace("Child", PELM_LOG_INFO, text.c_str(), nullptr, false, false,
                                       "module");
}

const ChildWork WorkOfChildren[] = {
    {"TraceAndFlush",
     [](int child)
     {
         TraceOnce(child);
         FlushDebugMgr();
     },
     false, false},
    {"TraceAndShutDown",
     [](int child)
     {
         TraceOnce(child);
         ShutdownDebugMgr();
     },
     false, true},
    {"TraceFromAThreadOfItsOwn",
     [](int child)
     {
         std::thread thread([child] { TraceOnce(child); });
         thread.join();
         ShutdownDebugMgr();
     },
     true, true},
};

struct ForkCase
{
    std::string name;
    ChildWork work;
    std::size_t batchBytes;
    // With batching, the child's first line starts the manager's flusher
    // thread, which shut-down waits for.
    bool WaitsForAThread() const
    {
        return work.startsAThread || (batchBytes > 0 && work.shutsDown);
    }
};

std::vector<ForkCase> ForkCases()
{
    std::vector<ForkCase> cases;
    for (const ChildWork &work : WorkOfChildren)
    {
        cases.push_back({work.name, work, 0});
    }
    for (const ChildWork &work : WorkOfChildren)
    {
        cases.push_back({std::string("Batched") + work.name, work, 64 * 1024});
    }
    return cases;
}

using ForkWhileTracingTest = WithParam<TraceManagerTest, ForkCase>;

TEST_P(ForkWhileTracingTest, EveryChildEndsAndItsLineLandsOnce)
{
    if (GetParam().WaitsForAThread() && !ChildMayUseTheAllocatorFreely())
    {
        GTEST_SKIP() << "this build's runtime cannot start threads in a forked child";
    }
    DebugMgrOptions options = Options();
    options.file.batchBytes = GetParam().batchBytes;
    ASSERT_TRUE(StartManager(options));

    std::atomic<bool> stop{false};
    // Threads that are still starting, the batch flusher among them, can hold
    // a sanitizer's allocator lock at the moment of a fork, which the child
    // then waits for for ever: the first fork waits until every thread has
    // started and the flusher has written a line out.
    std::atomic<int> started{0};
    std::vector<std::thread> tracers;
    for (int t = 0; t < 8; ++t)
    {
        tracers.emplace_back(
            [&stop, &started, t]
            {
                // Without allocating: the sanitizers' allocators are not
                // fork-safe the way the C library's is, and a child that
                // starts a thread could wait for ever on a lock of theirs.
                const std::string sender = "Parent";
                const std::string module = "module";
                char text[32];
                for (int i = 0; !stop.load(); ++i)
                {
                    std::snprintf(text, sizeof text, "%d %d", t, i);
                    PelmDebugMgr::Instance()->Trace(sender, PELM_LOG_INFO, text, nullptr, false,
                                                    false);
                    PelmDebugMgr::Instance()->AppTrace(sender, PELM_LOG_INFO, text, nullptr, false,
                                                       false, module);
                    if (i == 0)
                    {
                        started.fetch_add(1);
                    }
                }
            });
    }
    const bool ready = WaitUntil(DeadlineIn(std::chrono::seconds(60)), [&]
                                 { return started.load() == 8 && HasBytes(ModuleFile("module")); });
    if (!ready)
    {
        stop = true;
        for (std::thread &tracer : tracers)
        {
            tracer.join();
        }
        FAIL() << "the tracers did not start, or no line reached the file";
    }
    constexpr int Children = 20;
    std::vector<ChildEnd> ends;
    for (int child = 0; child < Children; ++child)
    {
        ends.push_back(RunInChild(
            [child]
            {
                GetParam().work.work(child);
                return 0;
            },
            std::chrono::seconds(60)));
    }
    stop = true;
    for (std::thread &tracer : tracers)
    {
        tracer.join();
    }
    ShutdownDebugMgr();

    for (const ChildEnd &end : ends)
    {
        EXPECT_EQ(end.exitStatus, 0) << Describe(end);
    }
    // Every line whole (ReadTraceLines fails on any other), each child's once.
    std::vector<std::string> childTexts;
    for (const TraceLine &line : ReadTraceLines(ModuleFile("module")))
    {
        if (line.sender == "Child")
        {
            childTexts.push_back(line.text);
        }
    }
    std::sort(childTexts.begin(), childTexts.end());
    std::vector<std::string> expected;
    for (int child = 0; child < Children; ++child)
    {
        expected.push_back("child " + std::to_string(child));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(childTexts, expected);
    for (const TraceLine &line : ReadTraceLines(DefaultFile()))
    {
        // Nothing went wrong, so the manager had nothing to say.
        EXPECT_NE(line.sender, "pelmbaseutil") << line.text;
        EXPECT_NE(line.sender, "Child") << line.text;
    }
}

INSTANTIATE_TEST_SUITE_P(Children, ForkWhileTracingTest, ::testing::ValuesIn(ForkCases()),
                         RowName());

using ForkTest = TraceManagerTest;

TEST_F(ForkTest, WhatTheParentBufferedIsNotWrittenByAChildThatExits)
{
    if (!ChildMayUseTheAllocatorFreely())
    {
        GTEST_SKIP() << "exit() in a forked child frees memory, which this build's runtime may "
                        "have left locked";
    }
    DebugMgrOptions options = Options();
    options.file.batchBytes = 64 * 1024;
    ASSERT_TRUE(StartManager(options));
    // The first buffered line starts the flusher thread; the fork waits until
    // that thread has written it out. A fork while a thread is still starting
    // can leave a sanitizer's allocator locked in the child, whose exit then
    // waits for ever for it.
    ASSERT_TRUE(AppTrace("Parent", PELM_LOG_INFO, "written by the flusher", "module"));
    ASSERT_TRUE(WaitUntil(DeadlineIn(std::chrono::seconds(60)),
                          [&] { return HasBytes(ModuleFile("module")); }))
        << "the flusher did not write the line";
    ASSERT_TRUE(AppTrace("Parent", PELM_LOG_INFO, "buffered in the parent", "module"));

    const ChildEnd end = RunInChild(
        []() -> int
        {
            // exit(), unlike the helper's _exit(), writes out what is buffered.
            std::exit(0);
        });
    ASSERT_EQ(end.exitStatus, 0) << Describe(end);
    ShutdownDebugMgr();

    EXPECT_THAT(ReadTraceLines(ModuleFile("module")),
                ElementsAre(HasText("written by the flusher"), HasText("buffered in the parent")));
}

TEST_F(ForkTest, AProgramTheChildRunsHoldsNoneOfTheFiles)
{
    ASSERT_TRUE(StartManager());
    ASSERT_TRUE(Trace("Sender", PELM_LOG_INFO, "opens the default file"));
    ASSERT_TRUE(AppTrace("Sender", PELM_LOG_INFO, "opens a module file", "module"));

    int output[2];
    ASSERT_EQ(::pipe(output), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        ::dup2(output[1], STDOUT_FILENO);
        ::execl("/bin/ls", "ls", "-l", "/proc/self/fd", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(output[1]);
    std::string listing;
    char chunk[4096];
    for (ssize_t got; (got = ::read(output[0], chunk, sizeof chunk)) > 0;)
    {
        listing.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(output[0]);
    const ChildEnd end = WaitForChild(pid);
    ASSERT_EQ(end.exitStatus, 0) << Describe(end);

    EXPECT_THAT(listing, HasSubstr("/proc/"));
    EXPECT_THAT(listing, Not(HasSubstr(Root().string())));
}

} // namespace
} // namespace norv::testing

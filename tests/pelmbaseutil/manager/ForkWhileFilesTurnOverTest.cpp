// fork() while other threads keep closing and opening the files of file
// modules (one open file for several modules, so nearly every trace closes
// one and opens another): every fork returns, every child ends, and each
// child's lines land in the files they were traced to.
#include "ChildProcess.h"
#include "TraceManagerTest.h"
#include "WaitUntil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace norv::testing
{
namespace
{

using ::testing::IsEmpty;

constexpr int Modules = 4;
constexpr int Tracers = 4;
constexpr int Children = 500;

const std::array<std::string, Modules> ModuleNames = {"m0", "m1", "m2", "m3"};

std::string ChildText(int child, const std::string &destination)
{
    return "child " + std::to_string(child) + " to " + destination;
}

// What a child traces: one line to each file module and one to the default
// destination. Its exit status says how many of them were not written.
int TraceFromChild(int child)
{
    int notWritten = 0;
    for (const std::string &module : ModuleNames)
    {
        const std::string text = ChildText(child, module);
        notWritten += PelmDebugMgr::Instance()->AppTrace("Child", PELM_LOG_INFO, text.c_str(),
                                                         nullptr, false, false, module)
                          ? 0
                          : 1;
    }
    const std::string text = ChildText(child, "default");
    notWritten +=
        PelmDebugMgr::Instance()->Trace("Child", PELM_LOG_INFO, text.c_str(), nullptr, false, false)
            ? 0
            : 1;
    return notWritten;
}

// The texts of the child's lines in file, sorted.
std::vector<std::string> ChildTextsIn(const std::filesystem::path &file)
{
    std::vector<std::string> texts;
    for (const TraceLine &line : ReadTraceLines(file))
    {
        if (line.sender == "Child")
        {
            texts.push_back(line.text);
        }
    }
    std::sort(texts.begin(), texts.end());
    return texts;
}

std::vector<std::string> ExpectedChildTexts(const std::string &destination)
{
    std::vector<std::string> texts;
    for (int child = 0; child < Children; ++child)
    {
        texts.push_back(ChildText(child, destination));
    }
    std::sort(texts.begin(), texts.end());
    return texts;
}

using ForkWhileFilesTurnOverTest = TraceManagerTest;

TEST_F(ForkWhileFilesTurnOverTest, EveryForkReturnsEveryChildEndsAndItsLinesLandInTheirFiles)
{
    DebugMgrOptions options = Options();
    options.file.maxOpenFiles = 1;
    ASSERT_TRUE(StartManager(options));

    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    // The traces of all tracers so far: each fork waits for a few more, so
    // that the files turn over between forks too.
    std::atomic<long> traces{0};
    std::vector<std::thread> tracers;
    for (int t = 0; t < Tracers; ++t)
    {
        tracers.emplace_back(
            [&stop, &started, &traces, t]
            {
                // Without allocating of its own: the sanitizers' allocators
                // are not fork-safe the way the C library's is.
                const std::string sender = "Parent";
                char text[32];
                // Tracer 0 gives every trace a file module of its own, whose
                // first open closes another file inside its own exclusion of
                // forks; the others turn the files of the fixed modules
                // over. Short enough to be kept in the string itself.
                std::string newcomer;
                for (int i = 0; !stop.load(); ++i)
                {
                    std::snprintf(text, sizeof text, "%d %d", t, i);
                    if (t == 0)
                    {
                        char name[16];
                        std::snprintf(name, sizeof name, "new%d", i);
                        newcomer = name;
                    }
                    PelmDebugMgr::Instance()->AppTrace(
                        sender, PELM_LOG_INFO, text, nullptr, false, false,
                        t == 0 ? newcomer
                               : ModuleNames[static_cast<std::size_t>((t + i) % Modules)]);
                    if (i == 0)
                    {
                        started.fetch_add(1);
                    }
                    traces.fetch_add(1);
                }
            });
    }
    // A fork while a thread is still starting can leave a sanitizer's
    // allocator locked in the child: the forks begin once every tracer runs.
    const auto deadline = DeadlineIn(std::chrono::seconds(60));
    EXPECT_TRUE(WaitUntil(deadline, [&started] { return started.load() == Tracers; }));
    // One fork after another, the children running meanwhile.
    std::vector<int> children;
    for (int child = 0; child < Children; ++child)
    {
        const long before = traces.load();
        if (!WaitUntil(deadline, [&traces, before] { return traces.load() >= before + Tracers; }))
        {
            ADD_FAILURE() << "the tracers stopped tracing";
            break;
        }
        children.push_back(StartInChild([child] { return TraceFromChild(child); }));
    }
    stop = true;
    for (std::thread &tracer : tracers)
    {
        tracer.join();
    }
    // One deadline for all of them: those still running then are killed.
    const auto childrenDeadline = DeadlineIn(std::chrono::seconds(60));
    for (const int pid : children)
    {
        if (pid < 0)
        {
            ADD_FAILURE() << "a fork failed";
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(
            childrenDeadline - std::chrono::steady_clock::now());
        const ChildEnd end = WaitForChild(pid, std::max(left, std::chrono::seconds(0)));
        EXPECT_EQ(end.exitStatus, 0) << Describe(end);
    }
    ShutdownDebugMgr();

    for (const std::string &module : ModuleNames)
    {
        EXPECT_EQ(ChildTextsIn(ModuleFile(module)), ExpectedChildTexts(module)) << module;
    }
    EXPECT_EQ(ChildTextsIn(DefaultFile()), ExpectedChildTexts("default"));
    // Nothing failed, so the manager had nothing to say.
    std::vector<std::string> warnings;
    for (const TraceLine &line : ReadTraceLines(DefaultFile()))
    {
        if (line.sender == "pelmbaseutil")
        {
            warnings.push_back(line.text);
        }
    }
    EXPECT_THAT(warnings, IsEmpty());
}

} // namespace
} // namespace norv::testing

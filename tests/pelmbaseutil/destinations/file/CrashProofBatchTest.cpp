// Batches in mapped buffers: what a process that dies however it dies leaves
// unwritten is appended to its log by the next start in the folder, once.
#include "BatchBufferFiles.h"
#include "ChildProcess.h"
#include "NamedRows.h"
#include "SharedBlock.h"
#include "TraceManagerTest.h"
#include "WaitUntil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace norv::testing
{
namespace
{

using ::testing::HasSubstr;

// Forks children that trace into batch buffers and die in chosen ways, then starts a manager on
// the same folder in the parent and reads the logs for what was recovered. Counts and gates that
// must outlive a child sit in shared memory made before the fork. The order matters throughout:
// the child's end is awaited before the manager starts, since starting it is what recovers a dead
// owner's buffer. The module file then shows the lines and recovery notes, and the default file
// shows what the manager reported about them.
constexpr int Threads = 8;
// Not 1, which a sanitizer's report of the fault gives.
constexpr int CannotStart = 100;

// One gate can serve several children: each adds one to traced after its last line, then polls go
// until the parent makes it nonzero.
struct Gate
{
    std::atomic<int> traced{0};
    std::atomic<int> go{0};
};

class CrashProofBatchTest : public TraceManagerTest
{
protected:
    DebugMgrOptions Options() const override
    {
        DebugMgrOptions options = TraceManagerTest::Options();
        options.file.batchBytes = 4096;
        return options;
    }

    // Waits until the recovery, which goes on in the background with a dead
    // owner's buffer whose lock the kernel has not let go of yet, has left
    // only left buffer files.
    bool RecoveredAllBut(std::size_t left) const
    {
        return WaitUntil(DeadlineIn(std::chrono::seconds(30)),
                         [&] { return BufferFiles().size() == left; });
    }

    // Matches only the fixed words of a note, as the line count before them and the process number
    // after them vary.
    static std::vector<TraceLine> RecoveryNotes(const std::vector<TraceLine> &lines)
    {
        std::vector<TraceLine> notes;
        for (const TraceLine &line : lines)
        {
            if (line.text.find("lines below were recovered from process") != std::string::npos)
            {
                notes.push_back(line);
            }
        }
        return notes;
    }

    // A child that starts (and so recovers) once the test closes the write end
    // of the gate, then shuts down.
    static int StartWhenTheGateOpens(const int gate[2], const DebugMgrOptions &options)
    {
        ::close(gate[1]);
        char byte = 0;
        if (::read(gate[0], &byte, 1) != 0 || !StartManager(options))
        {
            return CannotStart;
        }
        ShutdownDebugMgr();
        return 0;
    }

    // A child that traces lines and then waits for the gate; it dies by SIGKILL,
    // or, when live, writes its lines by a normal exit.
    static int TraceThenWait(Gate &gate, const DebugMgrOptions &options, const std::string &name,
                             bool live)
    {
        if (!StartManager(options))
        {
            return CannotStart;
        }
        for (int i = 0; i < 3; ++i)
        {
            const std::string text = name + " line " + std::to_string(i);
            AppTrace("Sender", PELM_LOG_INFO, text.c_str(), "module");
        }
        // Raised after the last AppTrace has returned, so a parent that sees the count knows the
        // lines are already in the buffer.
        gate.traced.fetch_add(1);
        while (gate.go.load() == 0)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!live)
        {
            // SIGKILL cannot be caught and runs no exit handlers, so the child gets no chance to
            // write its buffer.
            std::raise(SIGKILL);
        }
        // Unlike _exit, this runs the exit handlers, which is where a live child's lines get
        // written.
        std::exit(0);
    }
};

struct Death
{
    const char *name;
    void (*die)();
};

// The rows differ in what could still run: SIGKILL cannot be handled, SIGSEGV and SIGABRT can be,
// and _exit skips the exit handlers. Its status 3 stays apart from CannotStart and from the 2 of a
// die that returned.
const Death Deaths[] = {
    {"Kill", [] { std::raise(SIGKILL); }},
    {"SegmentationFault", [] { std::raise(SIGSEGV); }},
    {"Abort", [] { std::abort(); }},
    {"UnderscoreExit", [] { ::_exit(3); }},
};

using DeathTest = WithParam<CrashProofBatchTest, Death>;

// Slot t holds how many traces of thread t have returned, not the last number: after "n4" returns
// it is 5.
struct Returned
{
    std::atomic<long> count[Threads];
};

// Every trace that returned before the death is in the log once, in its
// thread's order, after recovery; the one in flight may be there too.
TEST_P(DeathTest, EveryTraceThatReturnedIsRecoveredOnceInOrder)
{
    std::mt19937 random(std::random_device{}());
    SharedBlock<Returned> returned;
    const int delayMs = std::uniform_int_distribution<int>(5, 60)(random);
    const ChildEnd end = RunInChild(
        [&]
        {
            if (!StartManager())
            {
                return CannotStart;
            }
            std::vector<std::thread> threads;
            for (int t = 0; t < Threads; ++t)
            {
                threads.emplace_back(
                    [t, &returned]
                    {
                        for (long n = 0; n < 1'000'000; ++n)
                        {
                            const std::string text =
                                "t" + std::to_string(t) + " n" + std::to_string(n);
                            AppTrace("Sender", PELM_LOG_INFO, text.c_str(), "module");
                            returned->count[t].store(n + 1, std::memory_order_release);
                        }
                    });
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            GetParam().die();
            return 2;
        });
    ASSERT_TRUE(end.ended) << Describe(end);
    ASSERT_NE(end.exitStatus, CannotStart) << "the child could not start the manager";

    ASSERT_TRUE(StartManager());
    ASSERT_TRUE(RecoveredAllBut(0));
    ShutdownDebugMgr();
    const std::vector<TraceLine> lines = ReadTraceLines(ModuleFile("module"));
    EXPECT_LE(RecoveryNotes(lines).size(), 1u);
    long next[Threads] = {};
    for (const TraceLine &line : lines)
    {
        if (line.sender == "pelmbaseutil")
        {
            continue;
        }
        int t = -1;
        long n = -1;
        ASSERT_EQ(std::sscanf(line.text.c_str(), "t%d n%ld", &t, &n), 2) << line.text;
        ASSERT_TRUE(t >= 0 && t < Threads) << line.text;
        ASSERT_EQ(n, next[t]) << "out of order or twice: " << line.text;
        ++next[t];
    }
    for (int t = 0; t < Threads; ++t)
    {
        const long count = returned->count[t].load();
        EXPECT_GE(next[t], count) << "thread " << t << " lost a trace that returned";
        EXPECT_LE(next[t], count + 1) << "thread " << t;
    }
    EXPECT_THAT(ReadLines(DefaultFile()),
                ::testing::Not(::testing::Contains(HasSubstr("[warning]"))));
}

INSTANTIATE_TEST_SUITE_P(Deaths, DeathTest, ::testing::ValuesIn(Deaths), RowName());

// Searching backwards from position 0 can only match at the start, so a prefix inside a longer
// text does not count. File order is kept.
std::vector<std::string> TextsOf(const std::vector<TraceLine> &lines, const std::string &prefix)
{
    std::vector<std::string> texts;
    for (const TraceLine &line : lines)
    {
        if (line.text.rfind(prefix, 0) == 0)
        {
            texts.push_back(line.text);
        }
    }
    return texts;
}

TEST_F(CrashProofBatchTest, OnlyDeadOwnersAreRecoveredEachAfterANoteNamingIt)
{
    SharedBlock<Gate> dying;
    SharedBlock<Gate> living;
    const DebugMgrOptions options = Options();
    const int first = StartInChild([&] { return TraceThenWait(*dying, options, "first", false); });
    const int second =
        StartInChild([&] { return TraceThenWait(*dying, options, "second", false); });
    const int live = StartInChild([&] { return TraceThenWait(*living, options, "live", true); });
    ASSERT_TRUE(WaitUntil(DeadlineIn(std::chrono::seconds(60)),
                          [&] { return dying->traced.load() == 2 && living->traced.load() == 1; }));
    dying->go.store(1);
    EXPECT_EQ(WaitForChild(first).signal, SIGKILL);
    EXPECT_EQ(WaitForChild(second).signal, SIGKILL);
    EXPECT_EQ(BufferFiles().size(), 3u);

    ASSERT_TRUE(StartManager());
    // The session's own buffer is made only by its first batched line.
    ASSERT_TRUE(RecoveredAllBut(1));
    std::vector<TraceLine> lines = ReadTraceLines(ModuleFile("module"));
    const std::vector<TraceLine> notes = RecoveryNotes(lines);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_THAT(notes[0].text + notes[1].text, HasSubstr("process " + std::to_string(first)));
    EXPECT_THAT(notes[0].text + notes[1].text, HasSubstr("process " + std::to_string(second)));
    EXPECT_THAT(TextsOf(lines, "first"),
                ::testing::ElementsAre("first line 0", "first line 1", "first line 2"));
    EXPECT_THAT(TextsOf(lines, "second"),
                ::testing::ElementsAre("second line 0", "second line 1", "second line 2"));
    EXPECT_TRUE(TextsOf(lines, "live").empty());
    ShutdownDebugMgr();
    EXPECT_THAT(ReadLines(DefaultFile()),
                ::testing::Contains(HasSubstr("recovered 3 lines of process")).Times(2));

    living->go.store(1);
    EXPECT_EQ(WaitForChild(live).exitStatus, 0);
    lines = ReadTraceLines(ModuleFile("module"));
    EXPECT_THAT(TextsOf(lines, "live"),
                ::testing::ElementsAre("live line 0", "live line 1", "live line 2"));
    EXPECT_EQ(RecoveryNotes(lines).size(), 2u);
}

TEST_F(CrashProofBatchTest, TwoStartsAtOnceWhoseDefaultDestinationIsTheRecoveredLogAppendItOnce)
{
    DebugMgrOptions options = Options();
    options.destinationFile = (ModulesFolder() / "trace.log").string();
    for (int round = 0; round < 15; ++round)
    {
        const std::string prefix = "round " + std::to_string(round) + " line ";
        const ChildEnd owner = RunInChild(
            [&]
            {
                if (!StartManager(options))
                {
                    return CannotStart;
                }
                for (int i = 0; i < 3; ++i)
                {
                    Trace("Sender", PELM_LOG_INFO, (prefix + std::to_string(i)).c_str());
                }
                std::raise(SIGKILL);
                return 2;
            });
        ASSERT_EQ(owner.signal, SIGKILL) << Describe(owner);
        for (const std::filesystem::path &buffer : BufferFiles())
        {
            ASSERT_TRUE(WaitUntil(DeadlineIn(std::chrono::seconds(30)),
                                  [&] { return BatchBufferLockIsFree(buffer); }));
        }
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        const int first = StartInChild([&] { return StartWhenTheGateOpens(gate, options); });
        const int second = StartInChild([&] { return StartWhenTheGateOpens(gate, options); });
        ::close(gate[0]);
        ::close(gate[1]);
        EXPECT_EQ(WaitForChild(first).exitStatus, 0);
        EXPECT_EQ(WaitForChild(second).exitStatus, 0);

        const std::vector<TraceLine> lines = ReadTraceLines(ModulesFolder() / "trace.log");
        EXPECT_THAT(TextsOf(lines, prefix),
                    ::testing::ElementsAre(prefix + "0", prefix + "1", prefix + "2"))
            << "round " << round;
        EXPECT_THAT(BufferFiles(), ::testing::IsEmpty()) << "round " << round;
    }
}

TEST_F(CrashProofBatchTest, AForkedChildsLinesAreItsOwnAndTheParentsStayTheParents)
{
    SharedBlock<Gate> gate;
    const ChildEnd end = RunInChild(
        [&]
        {
            if (!StartManager())
            {
                return CannotStart;
            }
            AppTrace("Sender", PELM_LOG_INFO, "parent before", "module");
            const ChildEnd child = RunInChild(
                [&]
                {
                    AppTrace("Sender", PELM_LOG_INFO, "child", "module");
                    std::raise(SIGKILL);
                    return 2;
                });
            if (child.signal != SIGKILL)
            {
                return 3;
            }
            AppTrace("Sender", PELM_LOG_INFO, "parent after", "module");
            std::raise(SIGKILL);
            return 2;
        });
    ASSERT_EQ(end.signal, SIGKILL) << Describe(end);

    ASSERT_TRUE(StartManager());
    ASSERT_TRUE(RecoveredAllBut(0));
    ShutdownDebugMgr();
    const std::vector<TraceLine> lines = ReadTraceLines(ModuleFile("module"));
    EXPECT_THAT(TextsOf(lines, "parent"), ::testing::ElementsAre("parent before", "parent after"));
    EXPECT_THAT(TextsOf(lines, "child"), ::testing::ElementsAre("child"));
    EXPECT_EQ(RecoveryNotes(lines).size(), 2u);
}

} // namespace
} // namespace norv::testing

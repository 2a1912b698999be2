// A recovery of a dead process's batch buffer that is killed at one of its
// steps, or held there while another recovery runs in full: whatever the
// step, the buffer's lines land in the log exactly once and the buffer goes.
#include "InterruptedAppends.h"
#include "LeftBuffersTest.h"
#include "NamedRows.h"
#include "TraceLines.h"
#include "base/TestHooks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace norv::testing
{
namespace
{

using pelmbaseutil::testhooks::Hook;
using ::testing::ElementsAreArray;

// Where TheLogTurnsOver puts the log.
std::filesystem::path RotatedLog(const std::filesystem::path &log)
{
    return log.string() + ".1";
}

// As a writer rotating the log does (maxFileBytes).
void TheLogTurnsOver(const std::filesystem::path &log)
{
    std::filesystem::rename(log, RotatedLog(log));
}

struct Interruption
{
    const char *name;
    // Where the recovery is interrupted.
    Hook &at;
    // What else happens to the log: before the recovery is killed, or once
    // the other recovery has run.
    LogChange change;
    // Killed there, or held there while another recovery runs.
    bool killed;
    // The texts of the log's lines in the end (LinesWithTexts).
    std::vector<std::string> log;
};

const std::vector<std::string> OnceAfterANote = {"note 3", "one", "two", "three"};

const Interruption Interruptions[] = {
    {"KilledOnceItHoldsTheBuffer", pelmbaseutil::testhooks::recoveryClaimed, Unchanged, true,
     OnceAfterANote},
    {"KilledAfterItAppended", pelmbaseutil::testhooks::recoveryAppended, Unchanged, true,
     OnceAfterANote},
    // The rest of the cut line ends it before the note of the rest.
    {"KilledInsideItsAppend",
     pelmbaseutil::testhooks::recoveryAppended,
     CutInsideTheSecondLine,
     true,
     {"note 3", "one", "two", "note 1", "three"}},
    {"KilledInsideItsAppendAtALineEnd",
     pelmbaseutil::testhooks::recoveryAppended,
     CutAfterTheSecondLine,
     true,
     {"note 3", "one", "two", "note 1", "three"}},
    {"KilledAfterItAppendedAndAnotherProcessWrote",
     pelmbaseutil::testhooks::recoveryAppended,
     AnotherProcessWrites,
     true,
     {"note 3", "one", "two", "three", "other"}},
    {"KilledOnceTheLogIsDurable", pelmbaseutil::testhooks::recoveryDurable, Unchanged, true,
     OnceAfterANote},
    {"HeldOnceItOpenedTheBuffer", pelmbaseutil::testhooks::recoveryOpened, Unchanged, false,
     OnceAfterANote},
    // The lines are not where the other recovery's record says: only the
    // claim keeps them from being appended again.
    {"HeldOnceItOpenedTheBufferWhileTheLogTurnsOver", pelmbaseutil::testhooks::recoveryOpened,
     TheLogTurnsOver, false, OnceAfterANote},
    {"HeldOnceItHoldsTheBuffer", pelmbaseutil::testhooks::recoveryClaimed, Unchanged, false,
     OnceAfterANote},
    {"HeldAfterItAppended", pelmbaseutil::testhooks::recoveryAppended, Unchanged, false,
     OnceAfterANote},
};

// What the interrupted recovery's hook does; set in its child before the hook.
struct Interrupt
{
    static inline const Interruption *row = nullptr;
    static inline std::filesystem::path log;
    // Ends of two pipes: the hook says it is there, then waits for the word.
    static inline int reached = -1;
    static inline int goOn = -1;

    static void AtTheStep()
    {
        if (row->killed)
        {
            row->change(log);
            std::raise(SIGKILL);
        }
        const char byte = 1;
        char word = 0;
        if (::write(reached, &byte, 1) != 1 || ::read(goOn, &word, 1) != 1)
        {
            std::raise(SIGKILL);
        }
        row->change(log);
    }
};

using InterruptedRecoveryTest = WithParam<LeftBuffersTest, Interruption>;

TEST_P(InterruptedRecoveryTest, TheLinesLandOnceAndTheBufferGoes)
{
    LeaveADeadOwnersBuffer({"one", "two", "three"});
    ASSERT_EQ(BufferFiles().size(), 1u);
    WaitUntilNoBufferIsLocked();
    int reached[2];
    int goOn[2];
    ASSERT_EQ(::pipe(reached), 0);
    ASSERT_EQ(::pipe(goOn), 0);
    const int interrupted = StartInChild(
        [&]
        {
            Interrupt::row = &GetParam();
            Interrupt::log = ModuleFile();
            Interrupt::reached = reached[1];
            Interrupt::goOn = goOn[0];
            GetParam().at = &Interrupt::AtTheStep;
            pelmbaseutil::InitDebugMgr(options);
            pelmbaseutil::ShutdownDebugMgr();
            return 0;
        });
    ASSERT_GT(interrupted, 0);
    ::close(reached[1]);
    ::close(goOn[0]);
    if (!GetParam().killed)
    {
        char byte = 0;
        ASSERT_EQ(::read(reached[0], &byte, 1), 1) << "the recovery never reached its step";
        Recover();
        ASSERT_EQ(::write(goOn[1], &byte, 1), 1);
    }
    const ChildEnd end = WaitForChild(interrupted);
    ::close(reached[0]);
    ::close(goOn[1]);
    if (GetParam().killed)
    {
        ASSERT_EQ(end.signal, SIGKILL) << Describe(end);
    }
    else
    {
        ASSERT_EQ(end.exitStatus, 0) << Describe(end);
    }

    WaitUntilNoBufferIsLocked();
    Recover();
    std::vector<TraceLine> lines = ReadTraceLines(RotatedLog(ModuleFile()));
    for (TraceLine &line : ReadTraceLines(ModuleFile()))
    {
        lines.push_back(std::move(line));
    }
    EXPECT_THAT(lines, ElementsAreArray(LinesWithTexts(GetParam().log)));
    EXPECT_THAT(BufferFiles(), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Steps, InterruptedRecoveryTest, ::testing::ValuesIn(Interruptions),
                         RowName());

} // namespace
} // namespace norv::testing

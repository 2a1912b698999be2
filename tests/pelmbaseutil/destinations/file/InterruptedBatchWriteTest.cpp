// An owner killed in the middle of writing its mapped batch to the log: the
// buffer says that the write began and from where, so the next start appends
// what did not reach the log, after its note, and nothing twice.
#include "InterruptedAppends.h"
#include "LeftBuffersTest.h"
#include "NamedRows.h"
#include "TraceLines.h"
#include "base/TestHooks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

struct Interruption
{
    const char *name;
    // Where the owner's write is when it dies.
    Hook &at;
    // What else happens to the log before the owner dies.
    LogChange change;
    // The texts of the log's lines after the recovery (LinesWithTexts).
    std::vector<std::string> log;
};

const Interruption Interruptions[] = {
    {"KilledBeforeItsWrite",
     pelmbaseutil::testhooks::batchWriting,
     Unchanged,
     {"note 3", "one", "two", "three"}},
    {"KilledAfterItsWrite",
     pelmbaseutil::testhooks::batchWritten,
     Unchanged,
     {"one", "two", "three"}},
    // The rest of the cut line ends it before the note of the rest.
    {"KilledInsideItsWrite",
     pelmbaseutil::testhooks::batchWritten,
     CutInsideTheSecondLine,
     {"one", "two", "note 1", "three"}},
    // No line twice, none before the note and none left out of its count.
    {"KilledAfterItsWriteEndedAtALineEnd",
     pelmbaseutil::testhooks::batchWritten,
     CutAfterTheSecondLine,
     {"one", "two", "note 1", "three"}},
    {"KilledAfterItsWriteAndAnotherProcessWrote",
     pelmbaseutil::testhooks::batchWritten,
     AnotherProcessWrites,
     {"one", "two", "three", "other"}},
};

// What the owner's hook does.
struct Interrupt
{
    static inline const Interruption *row = nullptr;
    static inline std::filesystem::path log;

    static void AtTheStep()
    {
        row->change(log);
        std::raise(SIGKILL);
    }
};

using InterruptedBatchWriteTest = WithParam<LeftBuffersTest, Interruption>;

TEST_P(InterruptedBatchWriteTest, EachLineLandsOnceAndTheBufferGoes)
{
    Interrupt::row = &GetParam();
    Interrupt::log = ModuleFile();
    ChildEnd owner;
    TraceInAChildThen(
        options, {"one", "two", "three"},
        [&]
        {
            GetParam().at = &Interrupt::AtTheStep;
            pelmbaseutil::FlushDebugMgr();
        },
        owner);
    ASSERT_EQ(owner.signal, SIGKILL) << Describe(owner);
    ASSERT_EQ(BufferFiles().size(), 1u);

    WaitUntilNoBufferIsLocked();
    Recover();
    EXPECT_THAT(ReadTraceLines(ModuleFile()), ElementsAreArray(LinesWithTexts(GetParam().log)));
    EXPECT_THAT(BufferFiles(), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Steps, InterruptedBatchWriteTest, ::testing::ValuesIn(Interruptions),
                         RowName());

} // namespace
} // namespace norv::testing

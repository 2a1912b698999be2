// With the crash report on, a crash leaves a mapped batch in its file: the
// report does not write it, and the next start appends it once, after its
// note.
#include "InterruptedAppends.h"
#include "LeftBuffersTest.h"
#include "NamedRows.h"
#include "TraceLines.h"
#include "base/TestHooks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace norv::testing
{
namespace
{

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

struct Crash
{
    const char *name;
    void (*crash)();
    // What the report's line says.
    const char *reported;
};

const Crash Crashes[] = {
    {"SegmentationFault", [] { std::raise(SIGSEGV); }, "crashed by SIGSEGV"},
    {"BusError", [] { std::raise(SIGBUS); }, "crashed by SIGBUS"},
    {"Abort", [] { std::abort(); }, "crashed by SIGABRT"},
};

class CrashReportBatchTest : public WithParam<LeftBuffersTest, Crash>
{
protected:
    // The report's line, with the default destination Discard.
    std::filesystem::path StandardErrorFile() const { return folder.Path() / "stderr.txt"; }
};

TEST_P(CrashReportBatchTest, TheBatchIsRecoveredOnceAfterItsNote)
{
    pelmbaseutil::DebugMgrOptions crashing = options;
    crashing.crashReport = true;
    ChildEnd owner;
    TraceInAChildThen(
        crashing, {"one", "two", "three"},
        [&]
        {
            const int err = ::open(StandardErrorFile().c_str(), O_WRONLY | O_CREAT, 0600);
            ::dup2(err, STDERR_FILENO);
            GetParam().crash();
        },
        owner);
    ASSERT_TRUE(owner.ended) << Describe(owner);
    ASSERT_NE(owner.exitStatus, CannotStart);
    EXPECT_THAT(ReadLines(StandardErrorFile()), Contains(HasSubstr(GetParam().reported)));

    WaitUntilNoBufferIsLocked();
    Recover();
    EXPECT_THAT(ReadTraceLines(ModuleFile()),
                ElementsAreArray(LinesWithTexts({"note 3", "one", "two", "three"})));
    EXPECT_THAT(BufferFiles(), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Crashes, CrashReportBatchTest, ::testing::ValuesIn(Crashes), RowName());

} // namespace
} // namespace norv::testing

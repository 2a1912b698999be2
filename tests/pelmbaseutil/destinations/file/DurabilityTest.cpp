// What reaches the files before Trace and AppTrace return, and what a process
// that ends abruptly leaves in them, with and without batching.
#include "ChildProcess.h"
#include "NamedRows.h"
#include "TraceManagerTest.h"
#include "WaitUntil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace norv::testing
{
namespace
{

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Checks when traced lines reach their files, first under the base options and then with a batch
// of 1000 bytes. In AbruptEndTest a child traces to the default and module files and ends by one
// row of AbruptEnds; the parent starts no manager before reading, so the lines it finds were
// written by the child and not recovered. BatchingTest switches batching on, and its tests cover
// what empties a buffer: an error line, a full buffer, the passing of time, a flush and a normal
// exit. Several of them read before any flush or shutdown, and lose their meaning if one is added
// earlier.
struct AbruptEnd
{
    const char *name;
    void (*end)();
};

// None of these runs the exit handlers, so lines held back for a normal exit would be missing. The
// last row ends with status 0, which looks like success to the parent.
const AbruptEnd AbruptEnds[] = {
    {"Abort", [] { std::abort(); }},        {"SegmentationFault", [] { std::raise(SIGSEGV); }},
    {"Kill", [] { std::raise(SIGKILL); }},  {"Terminate", [] { std::raise(SIGTERM); }},
    {"UnderscoreExit", [] { ::_exit(0); }},
};

using AbruptEndTest = WithParam<TraceManagerTest, AbruptEnd>;

// Not 1, which a sanitizer's report of the fault gives.
constexpr int CannotStart = 100;

TEST_P(AbruptEndTest, EveryLineTracedBeforeIsInItsFile)
{
    const ChildEnd end = RunInChild(
        [this]
        {
            if (!StartManager())
            {
                return CannotStart;
            }
            // Info and warning only: no error line is there to force the others out.
            Trace("Sender", PELM_LOG_INFO, "default info");
            Trace("Sender", PELM_LOG_WARNING, "default warning");
            AppTrace("Sender", PELM_LOG_INFO, "module info", "module");
            AppTrace("Sender", PELM_LOG_WARNING, "module warning", "module");
            GetParam().end();
            return 2;
        });
    // The rows end by signal or by status, so the test asks only that the child ended and had not
    // failed to start.
    ASSERT_TRUE(end.ended) << Describe(end);
    ASSERT_NE(end.exitStatus, CannotStart) << "the child could not start the manager";

    EXPECT_THAT(ReadTraceLines(DefaultFile()),
                ElementsAre(HasText("default info"), HasText("default warning")));
    EXPECT_THAT(ReadTraceLines(ModuleFile("module")),
                ElementsAre(HasText("module info"), HasText("module warning")));
}

INSTANTIATE_TEST_SUITE_P(Ends, AbruptEndTest, ::testing::ValuesIn(AbruptEnds), RowName());

class BatchingTest : public TraceManagerTest
{
protected:
    DebugMgrOptions Options() const override
    {
        DebugMgrOptions options = TraceManagerTest::Options();
        options.file.batchBytes = BatchBytes;
        return options;
    }

    // Holds nine lines of the full-buffer test, which are 108 or 109 bytes each, and has ample
    // room for the few short lines of the other tests.
    static constexpr std::size_t BatchBytes = 1000;
};

TEST_F(BatchingTest, AnErrorLineWritesItAndEveryLineBeforeItAtOnce)
{
    ASSERT_TRUE(StartManager());
    EXPECT_TRUE(AppTrace("Sender", PELM_LOG_INFO, "first", "module"));
    EXPECT_TRUE(AppTrace("Sender", PELM_LOG_WARNING, "second", "module"));
    // The error line takes the two waiting lines with it and comes after them, so the file keeps
    // the order of the calls.
    EXPECT_TRUE(AppTrace("Sender", PELM_LOG_ERROR, "third", "module"));

    // Read without a flush.
    EXPECT_THAT(ReadTraceLines(ModuleFile("module")),
                ElementsAre(HasText("first"), HasText("second"), HasText("third")));
}

TEST_F(BatchingTest, AFullBufferIsWrittenAndAtMostOneBufferWaits)
{
    ASSERT_TRUE(StartManager());
    // "<23-byte time> [info] [Sender] <text>\n"
    constexpr std::size_t LineBytesBesidesText = 23 + 17 + 1;
    std::vector<std::string> texts;
    std::uintmax_t traced = 0;
    for (int i = 0; i < 40; ++i)
    {
        texts.push_back("line " + std::to_string(i) + " " + std::string(60, 'x'));
        traced += texts.back().size() + LineBytesBesidesText;
        ASSERT_TRUE(AppTrace("Sender", PELM_LOG_INFO, texts.back().c_str(), "module"));
    }
    // Taken before the flush, so it shows only what full buffers, or the flusher in the meantime,
    // have written.
    const std::uintmax_t written = std::filesystem::file_size(ModuleFile("module"));
    // Of 4350 bytes traced, at least 3350 must be in the file already.
    EXPECT_GE(written + BatchBytes, traced);
    EXPECT_LE(written, traced);

    FlushDebugMgr();
    // An exact match: a lost or doubled line, or any extra byte, would change the size.
    EXPECT_EQ(std::filesystem::file_size(ModuleFile("module")), traced);
    std::vector<std::string> writtenTexts;
    for (const TraceLine &line : ReadTraceLines(ModuleFile("module")))
    {
        writtenTexts.push_back(line.text);
    }
    EXPECT_THAT(writtenTexts, ElementsAreArray(texts));
}

// One batched line and nothing after it: the flusher, which looks every
// 100 ms, writes it once it is 100 ms old, so within about 200 ms. A second
// leaves room for a loaded machine; a flusher that never runs, or runs
// seconds apart, misses it.
struct QuietFile
{
    const char *name;
    // True sends the line by AppTrace to a module file, false by Trace to the default file; the
    // path that is watched must be chosen the same way.
    bool fileModule;
};

const QuietFile QuietFiles[] = {{"FileModule", true}, {"DefaultDestination", false}};

using QuietFileTest = WithParam<BatchingTest, QuietFile>;

TEST_P(QuietFileTest, ItsOneLineIsWrittenWithinASecondWithoutAnotherTrace)
{
    ASSERT_TRUE(StartManager());
    const std::filesystem::path file = GetParam().fileModule ? ModuleFile("module") : DefaultFile();
    // An info line, since an error line would be written at once and leave the flusher nothing to
    // do.
    ASSERT_TRUE(GetParam().fileModule ? AppTrace("Sender", PELM_LOG_INFO, "lonely", "module")
                                      : Trace("Sender", PELM_LOG_INFO, "lonely"));

    // Read without a flush.
    EXPECT_TRUE(
        WaitUntil(DeadlineIn(std::chrono::seconds(1)), [&] { return !ReadLines(file).empty(); }));
    EXPECT_THAT(ReadTraceLines(file), ElementsAre(HasText("lonely")));
}

INSTANTIATE_TEST_SUITE_P(Files, QuietFileTest, ::testing::ValuesIn(QuietFiles), RowName());

TEST_F(BatchingTest, ExitWritesWhatIsBuffered)
{
    const ChildEnd end = RunInChild(
        [this]() -> int
        {
            if (!StartManager())
            {
                // Any status but 0 fails the check in the parent, so a failed start is not taken
                // for a normal exit.
                return 1;
            }
            AppTrace("Sender", PELM_LOG_INFO, "buffered", "module");
            // Runs the exit handlers, which must write the line, as no flush or shutdown is
            // called.
            std::exit(0);
        });
    ASSERT_EQ(end.exitStatus, 0) << Describe(end);
    EXPECT_THAT(ReadTraceLines(ModuleFile("module")), ElementsAre(HasText("buffered")));
}

TEST_F(BatchingTest, AnAbruptEndKeepsEverythingUpToTheLastErrorLine)
{
    const ChildEnd end = RunInChild(
        [this]
        {
            if (!StartManager())
            {
                return 1;
            }
            AppTrace("Sender", PELM_LOG_INFO, "before", "module");
            AppTrace("Sender", PELM_LOG_ERROR, "error", "module");
            // Follows the error line directly, so both lines must have been written by the time
            // that AppTrace returned.
            std::raise(SIGKILL);
            return 2;
        });
    ASSERT_EQ(end.signal, SIGKILL) << Describe(end);
    // No manager was started since the child died, so recovery cannot have supplied these lines.
    EXPECT_THAT(ReadTraceLines(ModuleFile("module")),
                ElementsAre(HasText("before"), HasText("error")));
}

TEST_F(BatchingTest, StandardErrorIsNeverBatched)
{
    // Keeps the batch size of 1000 and changes only the destination, so the line would wait if
    // batching applied to it.
    DebugMgrOptions options = Options();
    options.destination = TraceDestination::StandardError;
    ASSERT_TRUE(StartManager(options));
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(Trace("Sender", PELM_LOG_INFO, "at once"));
    // Taken with no flush or shutdown before it, so a line held in a buffer would be missing here.
    const std::string captured = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(ParseTraceLines(SplitLines(captured)), ElementsAre(HasText("at once")));
}

} // namespace
} // namespace norv::testing

// The default destinations other than a file: the standard streams and
// discarding.
#include "TraceManagerTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace norv::testing
{
namespace
{

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What one session wrote, kept apart by stream so that a test can also check that the other stream
// stayed quiet.
struct CapturedOutput
{
    std::string standardOutput;
    std::string standardError;
};

// Runs a whole session with options while both standard streams are captured.
template <typename Body>
CapturedOutput RunCaptured(const DebugMgrOptions &options, Body body)
{
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Started after the capture begins, so that output from the start itself is caught too.
    const bool initialised = InitDebugMgr(options);
    if (initialised)
    {
        body();
    }
    // Ends the session before the captured text is fetched, so that what it writes while shutting
    // down is included.
    ShutdownDebugMgr();
    CapturedOutput output;
    output.standardError = ::testing::internal::GetCapturedStderr();
    output.standardOutput = ::testing::internal::GetCapturedStdout();
    // Checked after both captures have ended, since GoogleTest reports failures on standard output
    // and the message would otherwise land in the captured text.
    EXPECT_TRUE(initialised);
    return output;
}

using DestinationTest = TraceManagerTest;

TEST_F(DestinationTest, StandardErrorIsTheDefault)
{
    // Built from scratch instead of with Options(), so that the destination keeps its default
    // value.
    DebugMgrOptions options;
    options.file.folder = ModulesFolder().string();
    const CapturedOutput output =
        RunCaptured(options, [] { EXPECT_TRUE(Trace("Sender", PELM_LOG_INFO, "to stderr")); });

    EXPECT_THAT(ParseTraceLines(SplitLines(output.standardError)),
                ElementsAre(HasText("to stderr")));
    EXPECT_EQ(output.standardOutput, "");
}

TEST_F(DestinationTest, StandardOutputTakesTracesAndRedirectedOnes)
{
    DebugMgrOptions options;
    options.destination = TraceDestination::StandardOutput;
    options.file.folder = ModulesFolder().string();
    const CapturedOutput output =
        RunCaptured(options,
                    []
                    {
                        EXPECT_TRUE(Trace("Sender", PELM_LOG_INFO, "to stdout"));
                        // A refused module name makes the call return false, yet the text is not
                        // dropped: it goes to the default destination behind a marker that quotes
                        // the name.
                        EXPECT_FALSE(AppTrace("Sender", PELM_LOG_INFO, "redirected", "../up"));
                    });

    EXPECT_THAT(
        ParseTraceLines(SplitLines(output.standardOutput)),
        ElementsAre(HasText("to stdout"), HasText("[file module rejected: \"../up\"] redirected")));
    EXPECT_EQ(output.standardError, "");
}

TEST_F(DestinationTest, DiscardWritesNothingButFileModulesStillWork)
{
    DebugMgrOptions options;
    options.destination = TraceDestination::Discard;
    options.file.folder = ModulesFolder().string();
    const CapturedOutput output = RunCaptured(
        options,
        []
        {
            // Goes through several levels so that a special route for one of them, such as errors
            // to standard error, would show.
            for (const PelmLogLevel level : {PELM_LOG_ERROR, PELM_LOG_WARNING, PELM_LOG_INFO})
            {
                EXPECT_TRUE(Trace("Sender", level, "discarded"));
            }
            // The refused name sends this line to the default destination, which discards it, so
            // it must not turn up on a stream.
            EXPECT_FALSE(AppTrace("Sender", PELM_LOG_ERROR, "discarded", ".hidden"));
            EXPECT_TRUE(AppTrace("Sender", PELM_LOG_INFO, "kept", "module"));
        });

    EXPECT_EQ(output.standardOutput, "");
    EXPECT_EQ(output.standardError, "");
    // Exact sets: a default trace file in the root, or a file made for the refused name, would be
    // one entry too many.
    EXPECT_EQ(EntryNames(Root()), std::set<std::string>{"modules"});
    EXPECT_EQ(EntryNames(ModulesFolder()), std::set<std::string>{"module.log"});
    EXPECT_THAT(ReadTraceLines(ModuleFile("module")), ElementsAre(HasText("kept")));
}

TEST_F(DestinationTest, FileDestinationKeepsTheStandardStreamsQuiet)
{
    const CapturedOutput output =
        RunCaptured(Options(), [] { EXPECT_TRUE(Trace("Sender", PELM_LOG_ERROR, "to the file")); });

    EXPECT_EQ(output.standardOutput, "");
    EXPECT_EQ(output.standardError, "");
    EXPECT_THAT(ReadTraceLines(DefaultFile()), ElementsAre(HasText("to the file")));
    // No trace here names a file module, so no module file may be created.
    EXPECT_THAT(EntryNames(ModulesFolder()), IsEmpty());
}

} // namespace
} // namespace norv::testing

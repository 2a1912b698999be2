// Standard output or standard error into a pipe or socket whose reader has
// gone: a trace fails, is counted and told, and raises no SIGPIPE in a host
// that has not ignored it; a SIGPIPE of the host's own stays as it was.
#include "ChildFindings.h"
#include "ChildProcess.h"
#include "NamedRows.h"
#include "TraceManagerTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <string>

namespace norv::testing
{
namespace
{

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::Field;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

constexpr int Traces = 3;

// Makes fd the writing end of a pipe (a socket) whose other end is closed.
bool BreakPipe(int fd)
{
    int ends[2];
    if (::pipe(ends) != 0)
    {
        return false;
    }
    ::close(ends[0]);
    return ::dup2(ends[1], fd) == fd && ::close(ends[1]) == 0;
}

bool BreakSocket(int fd)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
    {
        return false;
    }
    ::close(ends[0]);
    return ::dup2(ends[1], fd) == fd && ::close(ends[1]) == 0;
}

struct BrokenStream
{
    const char *name;
    TraceDestination destination;
    // The destination's stream and how it breaks.
    int fd;
    bool (*breakIt)(int fd);
    // Standard error broken too, where the warning about standard output goes.
    bool standardErrorBroken;
    const char *label;
};

const BrokenStream BrokenStreams[] = {
    {"StandardOutputPipe", TraceDestination::StandardOutput, STDOUT_FILENO, BreakPipe, false,
     "standard output"},
    {"StandardOutputSocket", TraceDestination::StandardOutput, STDOUT_FILENO, BreakSocket, false,
     "standard output"},
    {"StandardErrorPipe", TraceDestination::StandardError, STDERR_FILENO, BreakPipe, false,
     "standard error"},
    {"StandardErrorSocket", TraceDestination::StandardError, STDERR_FILENO, BreakSocket, false,
     "standard error"},
    {"BothStreamsPipes", TraceDestination::StandardOutput, STDOUT_FILENO, BreakPipe, true,
     "standard output"},
};

class BrokenPipeTest : public WithParam<TraceManagerTest, BrokenStream>
{
protected:
    std::filesystem::path StandardErrorFile() const { return Root() / "stderr.txt"; }
    std::filesystem::path LaterFile() const { return Root() / "later.txt"; }
    ChildFindings Findings() const { return ChildFindings(Root() / "findings.txt"); }
};

// In a child with SIGPIPE at its default: traces into the broken stream, then
// puts a regular file in the stream's place and traces once more.
TEST_P(BrokenPipeTest, TheHostLivesAndTheLossIsCountedAndToldWhenTheStreamWorksAgain)
{
    const BrokenStream &row = GetParam();
    const ChildEnd end = RunInChild(
        [&]
        {
            const ChildFindings findings = Findings();
            std::signal(SIGPIPE, SIG_DFL);
            const int err = ::open(StandardErrorFile().c_str(), O_WRONLY | O_CREAT, 0600);
            ::dup2(err, STDERR_FILENO);
            if (!row.breakIt(row.fd) || (row.standardErrorBroken && !row.breakIt(STDERR_FILENO)))
            {
                return 2;
            }
            DebugMgrOptions options = Options();
            options.destination = row.destination;
            if (!StartManager(options))
            {
                return 3;
            }
            int returnedFalse = 0;
            for (int i = 0; i < Traces; ++i)
            {
                returnedFalse += Trace("Sender", PELM_LOG_INFO, "into the void") ? 0 : 1;
            }
            findings.Note("false", std::to_string(returnedFalse));
            const pelmbaseutil::DestinationStats stats =
                pelmbaseutil::GetDebugMgrStats().destinations.at(0);
            findings.Note("destination", stats.destination);
            findings.Note("lost", std::to_string(stats.linesLost));
            findings.Note("error", stats.lastError);

            const int later = ::open(LaterFile().c_str(), O_WRONLY | O_CREAT, 0600);
            ::dup2(later, row.fd);
            findings.Note("after", Trace("Sender", PELM_LOG_INFO, "heard again") ? "1" : "0");
            ShutdownDebugMgr();
            return 0;
        });
    ASSERT_EQ(end.exitStatus, 0) << Describe(end);

    std::map<std::string, std::string> found = Findings().Read();
    EXPECT_EQ(found["false"], std::to_string(Traces));
    EXPECT_EQ(found["destination"], row.label);
    EXPECT_EQ(found["lost"], std::to_string(Traces));
    EXPECT_EQ(found["error"], "write: Broken pipe");
    EXPECT_EQ(found["after"], "1");

    // The first line that works again says what was lost.
    const std::vector<TraceLine> later = ReadTraceLines(LaterFile());
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[0].sender, "pelmbaseutil");
    EXPECT_THAT(later[0].text,
                MatchesRegex(std::to_string(Traces) + " lines to " + row.label +
                             " were lost since [0-9-]+ [0-9:.]+ \\(write: Broken pipe\\)"));
    EXPECT_EQ(later[1].text, "heard again");

    // Standard output's failure is told once on standard error, while that
    // works; nothing else is said there.
    const std::vector<TraceLine> told = ReadTraceLines(StandardErrorFile());
    if (row.destination == TraceDestination::StandardOutput && !row.standardErrorBroken)
    {
        EXPECT_THAT(told,
                    ElementsAre(AllOf(
                        Field(&TraceLine::sender, "pelmbaseutil"),
                        Field(&TraceLine::text,
                              AllOf(StartsWith("cannot write to the default destination standard "
                                               "output: \"Broken pipe\""),
                                    EndsWith("; its lines are lost until it works again"))))));
    }
    else if (row.destination == TraceDestination::StandardOutput)
    {
        EXPECT_THAT(told, IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, BrokenPipeTest, ::testing::ValuesIn(BrokenStreams), RowName());

using StreamReopenTest = TraceManagerTest;

// Standard error was a file at start-up; the host puts a pipe there later and
// has the manager reopen its files, as after any redirection.
TEST_F(StreamReopenTest, APipePutAtStandardErrorLaterRaisesNoSigpipeAfterAReopen)
{
    const ChildEnd end = RunInChild(
        [&]
        {
            std::signal(SIGPIPE, SIG_DFL);
            const int err = ::open((Root() / "stderr.txt").c_str(), O_WRONLY | O_CREAT, 0600);
            ::dup2(err, STDERR_FILENO);
            DebugMgrOptions options = Options();
            options.destination = TraceDestination::StandardError;
            if (!StartManager(options) || !Trace("Sender", PELM_LOG_INFO, "into the file") ||
                !BreakPipe(STDERR_FILENO))
            {
                return 2;
            }
            pelmbaseutil::ReopenDebugMgr();
            return Trace("Sender", PELM_LOG_INFO, "into the void") ? 3 : 0;
        });
    EXPECT_EQ(end.exitStatus, 0) << Describe(end);
    EXPECT_THAT(ReadTraceLines(Root() / "stderr.txt"), ElementsAre(HasText("into the file")));
}

// How the host holds SIGPIPE when a trace meets the broken pipe.
struct HostSigpipe
{
    const char *name;
    bool blocked;
    bool pendingBefore;
};

const HostSigpipe HostSigpipes[] = {
    // The trace's own SIGPIPE is not left behind for the host to receive later.
    {"Blocked", true, false},
    // One the host had already is not taken from it.
    {"BlockedAndPending", true, true},
};

using HostSigpipeTest = WithParam<TraceManagerTest, HostSigpipe>;

TEST_P(HostSigpipeTest, IsPendingAfterATraceIntoABrokenPipeOnlyWhenItWasBefore)
{
    const HostSigpipe &row = GetParam();
    const ChildEnd end = RunInChild(
        [&]
        {
            std::signal(SIGPIPE, SIG_DFL);
            sigset_t sigpipe;
            sigemptyset(&sigpipe);
            sigaddset(&sigpipe, SIGPIPE);
            if (row.blocked)
            {
                ::pthread_sigmask(SIG_BLOCK, &sigpipe, nullptr);
            }
            if (row.pendingBefore)
            {
                std::raise(SIGPIPE);
            }
            if (!BreakPipe(STDERR_FILENO))
            {
                return 2;
            }
            DebugMgrOptions options = Options();
            options.destination = TraceDestination::StandardError;
            if (!StartManager(options) || Trace("Sender", PELM_LOG_INFO, "into the void"))
            {
                return 3;
            }
            ShutdownDebugMgr();
            sigset_t pending;
            ::sigpending(&pending);
            // 10: pending, 11: not.
            return sigismember(&pending, SIGPIPE) ? 10 : 11;
        });
    EXPECT_EQ(end.exitStatus, row.pendingBefore ? 10 : 11) << Describe(end);
}

INSTANTIATE_TEST_SUITE_P(States, HostSigpipeTest, ::testing::ValuesIn(HostSigpipes), RowName());

} // namespace
} // namespace norv::testing

// The crash report: what a crashing process writes, and that the host's
// handlers and the process's end stay as they would have been.
#include "ChildProcess.h"
#include "NamedRows.h"
#include "TraceManagerTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace norv::testing
{
namespace
{

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr int CaughtSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

std::vector<std::string> FileLines(const std::filesystem::path &path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
    {
        lines.push_back(line);
    }
    return lines;
}

// What handles signal in this process now.
void *DispositionOf(int signal)
{
    struct sigaction current = {};
    sigaction(signal, nullptr, &current);
    return (current.sa_flags & SA_SIGINFO) != 0 ? reinterpret_cast<void *>(current.sa_sigaction)
                                                : reinterpret_cast<void *>(current.sa_handler);
}

// A page that faults on every access: a real SIGSEGV at a known address,
// which no sanitizer's check of null pointers stops before it happens.
volatile int *ProtectedPage()
{
    static void *const page = mmap(nullptr, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)),
                                   PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return static_cast<volatile int *>(page);
}

void WriteToTheProtectedPage()
{
    *ProtectedPage() = 1;
}

std::string AddressText(const volatile void *address)
{
    std::ostringstream text;
    text << "0x" << std::hex << reinterpret_cast<std::uintptr_t>(address);
    return text.str();
}

struct CrashCase
{
    const char *name;
    int signal;
    const char *signalName;
    void (*crash)(int signal);
};

const CrashCase CrashCases[] = {
    {"ProtectedPageWrite", SIGSEGV, "SIGSEGV", [](int) { WriteToTheProtectedPage(); }},
    {"Abort", SIGABRT, "SIGABRT", [](int) { std::abort(); }},
    {"RaisedBus", SIGBUS, "SIGBUS", [](int signal) { raise(signal); }},
    {"RaisedIllegal", SIGILL, "SIGILL", [](int signal) { raise(signal); }},
    {"RaisedFloatingPoint", SIGFPE, "SIGFPE", [](int signal) { raise(signal); }},
};

class CrashReportTest : public TraceManagerTest
{
protected:
    DebugMgrOptions Options() const override
    {
        DebugMgrOptions options = TraceManagerTest::Options();
        options.crashReport = true;
        // Batches in memory, which only the report can save (a mapped batch
        // is recovered by the next start).
        options.file.batchBytes = 64 * 1024;
        options.file.batchBuffer = pelmbaseutil::BatchBufferKind::Memory;
        return options;
    }

    // The line that names the signal, and the lines after it.
    static std::vector<std::string> ReportFrom(const std::vector<std::string> &lines,
                                               const char *signalName)
    {
        const std::string named = std::string("crashed by ") + signalName + " ";
        for (auto line = lines.begin(); line != lines.end(); ++line)
        {
            if (line->find(named) != std::string::npos)
            {
                return {line, lines.end()};
            }
        }
        return {};
    }
};

using CrashReportBySignal = WithParam<CrashReportTest, CrashCase>;

TEST_P(CrashReportBySignal, WritesTheBatchTheLineAndABacktraceThenEndsByTheSignal)
{
    const CrashCase &row = GetParam();
    ASSERT_NE(ProtectedPage(), MAP_FAILED);
    const bool sanitizerHandles = DispositionOf(row.signal) != reinterpret_cast<void *>(SIG_DFL);
    ASSERT_TRUE(StartManager());
    const ChildEnd end = RunInChild(
        [&row]
        {
            Trace("Crash_Test", PELM_LOG_INFO, "batched before the crash");
            row.crash(row.signal);
            return 0;
        });
    ShutdownDebugMgr();

    const std::vector<std::string> lines = FileLines(DefaultFile());
    EXPECT_THAT(lines, Contains(HasSubstr("batched before the crash")));
    const std::vector<std::string> report = ReportFrom(lines, row.signalName);
    ASSERT_FALSE(report.empty()) << "no crash line in " << DefaultFile();
    EXPECT_THAT(report.front(), HasSubstr(" [error] [pelmbaseutil] crashed by "));
    EXPECT_THAT(report.front(), HasSubstr(" in thread "));
    if (row.signal != SIGSEGV)
    {
        EXPECT_THAT(report.front(), HasSubstr(" sent by process "));
    }
    else
    {
        EXPECT_THAT(report.front(),
                    HasSubstr(" at address " + AddressText(ProtectedPage()) + " in thread "));
    }
    // backtrace_symbols_fd's frames: "<object>(<symbol>+<offset>) [<address>]".
    std::size_t frames = 0;
    for (const std::string &line : report)
    {
        frames += line.find("[0x") != std::string::npos ? 1U : 0U;
    }
    EXPECT_GE(frames, 2U) << "too few backtrace frames after the crash line";
    if (sanitizerHandles)
    {
        GTEST_SKIP() << "the report is written, but how the child ends is not checked: "
                     << row.signalName
                     << " is handled by the sanitizer's own handler, which the report hands it "
                        "to and which ends the process its own way ("
                     << Describe(end) << ")";
    }
    EXPECT_EQ(end.signal, row.signal) << Describe(end);
}

INSTANTIATE_TEST_SUITE_P(Crash, CrashReportBySignal, ::testing::ValuesIn(CrashCases), RowName());

int hostMarkerFd = -1;
constexpr int HostExitStatus = 42;

void WriteHostMarker(const char *marker, std::size_t bytes)
{
    (void)!write(hostMarkerFd, marker, bytes);
}

void HostSegvHandler(int)
{
    static const char marker[] = "the host's handler ran\n";
    WriteHostMarker(marker, sizeof(marker) - 1);
    _exit(HostExitStatus);
}

// Keeps the test process's SIGSEGV handler, and gives it back at the end.
class KeptSegvHandler
{
public:
    KeptSegvHandler() { sigaction(SIGSEGV, nullptr, &before); }
    ~KeptSegvHandler() { sigaction(SIGSEGV, &before, nullptr); }
    KeptSegvHandler(const KeptSegvHandler &) = delete;
    KeptSegvHandler &operator=(const KeptSegvHandler &) = delete;

private:
    struct sigaction before = {};
};

// Installs handler for SIGSEGV, as a host does; what was in force into found.
void InstallSegvHandler(void (*handler)(int), struct sigaction *found = nullptr)
{
    struct sigaction host = {};
    host.sa_handler = handler;
    sigemptyset(&host.sa_mask);
    sigaction(SIGSEGV, &host, found);
}

// Sets the host's SIGSEGV handler for the test, and gives back the one before.
class HostHandler
{
public:
    HostHandler() { InstallSegvHandler(HostSegvHandler); }

private:
    const KeptSegvHandler kept;
};

TEST_F(CrashReportTest, HandsTheCrashToTheHandlerTheHostInstalledBefore)
{
    const std::filesystem::path markerFile = Root() / "marker";
    hostMarkerFd = open(markerFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(hostMarkerFd, 0);
    const HostHandler host;
    ASSERT_TRUE(StartManager());
    const ChildEnd end = RunInChild(
        []
        {
            WriteToTheProtectedPage();
            return 0;
        });
    ShutdownDebugMgr();
    close(hostMarkerFd);

    EXPECT_EQ(end.exitStatus, HostExitStatus) << Describe(end);
    EXPECT_THAT(FileLines(markerFile), Contains("the host's handler ran"));
    EXPECT_FALSE(ReportFrom(FileLines(DefaultFile()), "SIGSEGV").empty());
}

// The host's handlers of the test below, one function each, so that the one
// in force can be told apart. "between" hands the signal on to the handler
// it found in force, as a host that chains does; the others end the process.
struct sigaction foundByBetween = {};

void HostHandlerBefore(int)
{
    static const char marker[] = "before\n";
    WriteHostMarker(marker, sizeof(marker) - 1);
    _exit(HostExitStatus);
}

void HostHandlerBetween(int signal)
{
    static const char marker[] = "between\n";
    WriteHostMarker(marker, sizeof(marker) - 1);
    siginfo_t info = {};
    foundByBetween.sa_sigaction(signal, &info, nullptr);
}

void HostHandlerAfter(int)
{
    static const char marker[] = "after\n";
    WriteHostMarker(marker, sizeof(marker) - 1);
    _exit(HostExitStatus);
}

struct CrashOutcome
{
    ChildEnd end;
    // The host's handlers that ran, in order.
    std::vector<std::string> markers;
};

TEST_F(CrashReportTest, KeepsTheHostsNewestHandlerThroughThreeStartsAndShutdowns)
{
    const KeptSegvHandler kept;
    const std::filesystem::path markerFile = Root() / "marker";
    const auto crash = [&markerFile]
    {
        hostMarkerFd = open(markerFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const ChildEnd end = RunInChild(
            []
            {
                WriteToTheProtectedPage();
                return 0;
            });
        close(hostMarkerFd);
        return CrashOutcome{end, FileLines(markerFile)};
    };
    InstallSegvHandler(HostHandlerBefore);
    const char *savedAtStart = "before";
    for (int cycle = 1; cycle <= 3; ++cycle)
    {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        ASSERT_TRUE(StartManager());
        InstallSegvHandler(HostHandlerBetween, &foundByBetween);
        ASSERT_NE(foundByBetween.sa_flags & SA_SIGINFO, 0)
            << "the report's handler is not in force";
        ShutdownDebugMgr();

        EXPECT_EQ(DispositionOf(SIGSEGV), reinterpret_cast<void *>(HostHandlerBetween));
        // "between" hands the crash to the report's handler, which, with no
        // session, hands it to what it found at the start.
        const CrashOutcome chained = crash();
        EXPECT_EQ(chained.end.exitStatus, HostExitStatus) << Describe(chained.end);
        EXPECT_THAT(chained.markers, ElementsAre("between", savedAtStart));

        InstallSegvHandler(HostHandlerAfter);
        const CrashOutcome after = crash();
        EXPECT_EQ(after.end.exitStatus, HostExitStatus) << Describe(after.end);
        EXPECT_THAT(after.markers, ElementsAre("after"));
        savedAtStart = "after";
    }
    EXPECT_TRUE(ReportFrom(FileLines(DefaultFile()), "SIGSEGV").empty())
        << "a crash after the shut-down was reported";
}

TEST_F(CrashReportTest, WritesTheRecentLinesKeptBackBeforeTheReport)
{
    DebugMgrOptions options = Options();
    options.levels.minimum = PELM_LOG_WARNING;
    options.line.recentLines = 2;
    ASSERT_TRUE(StartManager(options));
    const ChildEnd end = RunInChild(
        []() -> int
        {
            for (const char *text : {"kept 1", "kept 2", "kept 3"})
            {
                Trace("Crash_Test", PELM_LOG_INFO, text);
            }
            std::abort();
        });
    ShutdownDebugMgr();

    EXPECT_EQ(end.signal, SIGABRT) << Describe(end);
    const std::vector<std::string> lines = FileLines(DefaultFile());
    ASSERT_GE(lines.size(), 3U);
    EXPECT_THAT(lines[0], AllOf(HasSubstr(" [recent] [info] "), HasSubstr("kept 2")));
    EXPECT_THAT(lines[1], AllOf(HasSubstr(" [recent] [info] "), HasSubstr("kept 3")));
    EXPECT_THAT(lines[2], HasSubstr("crashed by SIGABRT"));
}

TEST_F(CrashReportTest, WritesOnStandardErrorForADestinationWithoutADescriptor)
{
    const std::filesystem::path standardError = Root() / "stderr";
    DebugMgrOptions options = Options();
    options.destination = pelmbaseutil::TraceDestination::Discard;
    ASSERT_TRUE(StartManager(options));
    const ChildEnd end = RunInChild(
        [&standardError]
        {
            const int fd = open(standardError.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || dup2(fd, 2) != 2)
            {
                return 1;
            }
            std::abort();
        });
    ShutdownDebugMgr();

    EXPECT_EQ(end.signal, SIGABRT) << Describe(end);
    EXPECT_FALSE(ReportFrom(FileLines(standardError), "SIGABRT").empty())
        << "no crash line on standard error";
}

TEST_F(CrashReportTest, GivesTheHostsHandlersBackAtShutdown)
{
    const HostHandler host;
    std::vector<void *> before;
    for (const int signal : CaughtSignals)
    {
        before.push_back(DispositionOf(signal));
    }
    ASSERT_TRUE(StartManager());
    EXPECT_NE(DispositionOf(SIGSEGV), reinterpret_cast<void *>(HostSegvHandler));
    ShutdownDebugMgr();

    for (std::size_t i = 0; i < before.size(); ++i)
    {
        EXPECT_EQ(DispositionOf(CaughtSignals[i]), before[i]) << "signal " << CaughtSignals[i];
    }
}

TEST_F(CrashReportTest, InstallsNoHandlerWhenOff)
{
    std::vector<void *> before;
    for (const int signal : CaughtSignals)
    {
        before.push_back(DispositionOf(signal));
    }
    DebugMgrOptions options = Options();
    options.crashReport = false;
    ASSERT_TRUE(StartManager(options));

    for (std::size_t i = 0; i < before.size(); ++i)
    {
        EXPECT_EQ(DispositionOf(CaughtSignals[i]), before[i]) << "signal " << CaughtSignals[i];
    }
}

} // namespace
} // namespace norv::testing

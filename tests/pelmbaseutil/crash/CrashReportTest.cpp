// The crash report: what a crashing process writes, and that the host's
// handlers and the process's end stay as they would have been.
#include "ChildFindings.h"
#include "ChildProcess.h"
#include "NamedRows.h"
#include "TraceManagerTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace norv::testing
{
namespace
{

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The signals whose handlers the last two tests compare before and after. Those tests fill a
// vector in this order and match it by index.
constexpr int CaughtSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// A file that cannot be opened gives an empty list, not an error, so a missing report shows up as
// a failed expectation in the caller.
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
    // A null new action makes this a pure query that changes nothing.
    sigaction(signal, nullptr, &current);
    // The two handler members may share storage, and SA_SIGINFO tells which of them is valid.
    // Casting both to void * lets callers compare the result with SIG_DFL or with a function.
    return (current.sa_flags & SA_SIGINFO) != 0 ? reinterpret_cast<void *>(current.sa_sigaction)
                                                : reinterpret_cast<void *>(current.sa_handler);
}

// Whether a sanitizer's own handler of signal is in force (looked at before
// the manager starts): the report hands the signal to it, and it ends the
// process its own way.
bool SanitizerHandles(int signal)
{
    return DispositionOf(signal) != reinterpret_cast<void *>(SIG_DFL);
}

// A page that faults on every access: a real SIGSEGV at a known address,
// which no sanitizer's check of null pointers stops before it happens.
volatile int *ProtectedPage()
{
    // Mapped once per process and kept, so each call gives the same address. A failed mapping
    // comes back as MAP_FAILED, not null, which callers have to check.
    static void *const page = mmap(nullptr, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)),
                                   PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return static_cast<volatile int *>(page);
}

// The store goes through a volatile pointer, so the compiler may not drop it as unused.
void WriteToTheProtectedPage()
{
    *ProtectedPage() = 1;
}

// Spells an address as 0x and hex digits without padding, 4096 as 0x1000. This must agree with the
// report's own spelling for the search in the crash line to match.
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
    // Expected not to return. If it does, the child returns 0 and the check of how it ended fails.
    void (*crash)(int signal);
};

// Only the first row is a real memory fault, with an address to report. The others are signals the
// process sends to itself, for which the report names the sender instead.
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
    // The base options with the crash report on and a batch large enough that the few lines of
    // these tests stay in memory until the crash.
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
        // The blank at the end makes the signal's name match as a whole word.
        const std::string named = std::string("crashed by ") + signalName + " ";
        for (auto line = lines.begin(); line != lines.end(); ++line)
        {
            if (line->find(named) != std::string::npos)
            {
                return {line, lines.end()};
            }
        }
        // Empty means that no line names this signal, which callers test for with empty().
        return {};
    }
};

using CrashReportBySignal = WithParam<CrashReportTest, CrashCase>;

TEST_P(CrashReportBySignal, WritesTheBatchTheLineAndABacktraceThenEndsByTheSignal)
{
    const CrashCase &row = GetParam();
    ASSERT_NE(ProtectedPage(), MAP_FAILED);
    const bool sanitizerHandles = SanitizerHandles(row.signal);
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

// A global, since a signal handler gets no argument of its own choosing. It is opened in the
// parent before the child starts, and the child inherits it.
int hostMarkerFd = -1;
// Differs from the 0 the child returns if it does not crash, so this status can only come from the
// handler.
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
    // Must come before StartManager, so that the manager finds this handler as the one installed
    // before it. It is destroyed at the end of the test, after the manager has shut down.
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

    // Exiting with the host's status, not dying of SIGSEGV, shows that its handler had the last
    // word. The checks below make sure that the report was written as well.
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

// Info lines lie below the warning minimum, so they are only kept back, at most two of them. Of
// three lines the oldest, "kept 1", is pushed out, and the crash writes "kept 2", "kept 3" and
// then the report.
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
    // An assertion, not an expectation, because the lines below index the first three entries.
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
            // Redirected in the child, after the manager was started in the parent, so the
            // parent's standard error stays untouched and the report must go to whatever
            // descriptor 2 is at the time of the crash.
            const int fd = open(standardError.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || dup2(fd, 2) != 2)
            {
                // A failed redirection ends the child normally, which the check for SIGABRT below
                // then reports.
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
    // Gives SIGSEGV a handler that is not the default, so that merely resetting signals to SIG_DFL
    // at shutdown would be noticed.
    const HostHandler host;
    std::vector<void *> before;
    for (const int signal : CaughtSignals)
    {
        before.push_back(DispositionOf(signal));
    }
    ASSERT_TRUE(StartManager());
    // Makes sure the start really replaced the handler; otherwise the comparison after the
    // shutdown would prove nothing.
    EXPECT_NE(DispositionOf(SIGSEGV), reinterpret_cast<void *>(HostSegvHandler));
    ShutdownDebugMgr();

    for (std::size_t i = 0; i < before.size(); ++i)
    {
        EXPECT_EQ(DispositionOf(CaughtSignals[i]), before[i]) << "signal " << CaughtSignals[i];
    }
}

// Compares while the manager is still running, since the point is that the start itself leaves all
// five signals alone.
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

// Never equal to a depth the recursion below reaches, but no compiler can
// know it: the recursion is not infinite to its eyes.
volatile std::size_t unreachedDepth = SIZE_MAX;

// Calls itself until the stack runs out; each frame reads a byte of its own
// after the call, so that no compiler makes a loop of it.
__attribute__((noinline)) std::size_t RecurseUntilTheStackOverflows(std::size_t depth)
{
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    if (depth == unreachedDepth)
    {
        return 0;
    }
    return RecurseUntilTheStackOverflows(depth + 1) + static_cast<std::size_t>(frame[0]);
}

// ThreadSanitizer's runtime takes every signal first, and on a stack that
// has overflowed its own code faults about half the time before any handler
// runs (a 20-line program without the manager shows it), so that the kernel
// ends the process at once.
constexpr bool UnderThreadSanitizer =
#if defined(__SANITIZE_THREAD__)
    true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

TEST_F(CrashReportTest, AStackOverflowInTheThreadThatStartedTheManagerIsReported)
{
    if (UnderThreadSanitizer)
    {
        GTEST_SKIP() << "ThreadSanitizer's signal handling cannot take a stack overflow";
    }
    const bool sanitizerHandles = SanitizerHandles(SIGSEGV);
    ASSERT_TRUE(StartManager());
    const ChildEnd end = RunInChild(
        []
        {
            Trace("Crash_Test", PELM_LOG_INFO, "batched before the overflow");
            // A stack of at most 8 MiB, so that an unlimited one overflows too.
            rlimit stack{};
            getrlimit(RLIMIT_STACK, &stack);
            stack.rlim_cur = std::min<rlim_t>(stack.rlim_cur, rlim_t{8} << 20);
            setrlimit(RLIMIT_STACK, &stack);
            return static_cast<int>(RecurseUntilTheStackOverflows(0));
        });
    ShutdownDebugMgr();

    const std::vector<std::string> lines = FileLines(DefaultFile());
    EXPECT_THAT(lines, Contains(HasSubstr("batched before the overflow")));
    const std::vector<std::string> report = ReportFrom(lines, "SIGSEGV");
    ASSERT_FALSE(report.empty()) << "no crash line in " << DefaultFile() << "; " << Describe(end);
    EXPECT_THAT(report.front(), HasSubstr(" at address 0x"));
    EXPECT_GE(report.size(), 3U) << "no backtrace after the crash line";
    if (!sanitizerHandles)
    {
        EXPECT_EQ(end.signal, SIGSEGV) << Describe(end);
    }
}

TEST_F(CrashReportTest, ASignalThatAnotherProcessKillsWithNamesThatProcess)
{
    const bool sanitizerHandles = SanitizerHandles(SIGSEGV);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_TRUE(StartManager());
    const int child = StartInChild(
        [&ready]() -> int
        {
            close(ready[0]);
            (void)!write(ready[1], "r", 1);
            for (;;)
            {
                pause();
            }
        });
    ASSERT_GT(child, 0);
    close(ready[1]);
    char readyByte = 0;
    const ssize_t got = read(ready[0], &readyByte, 1);
    close(ready[0]);
    // The test is the other process: a fault has no sender, a raise() is the
    // crashing process's own.
    EXPECT_EQ(kill(child, SIGSEGV), 0);
    const ChildEnd end = WaitForChild(child);
    ShutdownDebugMgr();

    ASSERT_EQ(got, 1) << Describe(end);
    const std::vector<std::string> report = ReportFrom(FileLines(DefaultFile()), "SIGSEGV");
    ASSERT_FALSE(report.empty()) << "no crash line in " << DefaultFile() << "; " << Describe(end);
    EXPECT_THAT(report.front(),
                HasSubstr("crashed by SIGSEGV sent by process " + std::to_string(getpid()) +
                          " in thread " + std::to_string(child) + ";"));
    if (!sanitizerHandles)
    {
        EXPECT_EQ(end.signal, SIGSEGV) << Describe(end);
    }
}

TEST_F(CrashReportTest, ACrashInASecondThreadNamesThatThreadNotTheProcess)
{
    if (!ChildMayUseTheAllocatorFreely())
    {
        GTEST_SKIP() << "the child starts a thread, which a fork under AddressSanitizer can hang";
    }
    ASSERT_NE(ProtectedPage(), MAP_FAILED);
    ASSERT_TRUE(StartManager());
    const ChildFindings findings(Root() / "findings");
    const ChildEnd end = RunInChild(
        [&findings]
        {
            std::thread crashing(
                [&findings]
                {
                    findings.Note("thread", std::to_string(syscall(SYS_gettid)));
                    WriteToTheProtectedPage();
                });
            crashing.join();
            return 0;
        });
    ShutdownDebugMgr();

    const std::string thread = findings.Read()["thread"];
    ASSERT_FALSE(thread.empty()) << Describe(end);
    const std::vector<std::string> report = ReportFrom(FileLines(DefaultFile()), "SIGSEGV");
    ASSERT_FALSE(report.empty()) << "no crash line in " << DefaultFile() << "; " << Describe(end);
    EXPECT_THAT(report.front(), HasSubstr(" in thread " + thread + ";"));
}

// The "YYYY-MM-DD HH:MM:SS.mmm" stamp that starts line, in milliseconds since
// 1970 as if it were UTC; none for another line.
std::optional<std::int64_t> StampMilliseconds(const std::string &line)
{
    std::tm parts{};
    int milliseconds = 0;
    if (std::sscanf(line.c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%3d", &parts.tm_year, &parts.tm_mon,
                    &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec,
                    &milliseconds) != 7)
    {
        return std::nullopt;
    }
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return std::int64_t{timegm(&parts)} * 1000 + milliseconds;
}

// Five and a half hours east of UTC all year, in the POSIX form, which needs
// no zone files.
constexpr const char *ZoneWithAnOffset = "XXX-5:30";
constexpr std::int64_t ZoneOffsetMilliseconds = (5 * 60 + 30) * 60 * 1000;

// The time now in ZoneWithAnOffset, as StampMilliseconds reads a stamp.
std::int64_t MillisecondsNowInTheZone()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000 + ZoneOffsetMilliseconds;
}

TEST_F(CrashReportTest, InAZoneWithAnOffsetTheCrashLineIsInLocalTimeLikeTheOthers)
{
    // The child sets the zone and starts the manager, so that the zone and
    // the offset the manager keeps for it end with the child.
    DebugMgrOptions options = Options();
    options.file.batchBytes = 0;
    const std::int64_t before = MillisecondsNowInTheZone();
    const ChildEnd end = RunInChild(
        [&options]() -> int
        {
            setenv("TZ", ZoneWithAnOffset, 1);
            tzset();
            if (!StartManager(options))
            {
                return 2;
            }
            Trace("Crash_Test", PELM_LOG_INFO, "traced before the crash");
            std::abort();
        });
    const std::int64_t after = MillisecondsNowInTheZone();

    const std::vector<std::string> lines = FileLines(DefaultFile());
    std::optional<std::int64_t> traced;
    for (const std::string &line : lines)
    {
        if (line.find("traced before the crash") != std::string::npos)
        {
            traced = StampMilliseconds(line);
        }
    }
    ASSERT_TRUE(traced) << "the traced line is missing: " << Describe(end);
    if (*traced < before || *traced > after)
    {
        GTEST_SKIP() << "this process had read its offset from UTC (an earlier test, within the "
                        "same quarter hour), which the child took for its zone's: no line is in "
                        "the child's zone";
    }
    const std::vector<std::string> report = ReportFrom(lines, "SIGABRT");
    ASSERT_FALSE(report.empty()) << "no crash line in " << DefaultFile() << "; " << Describe(end);
    const std::optional<std::int64_t> crashed = StampMilliseconds(report.front());
    ASSERT_TRUE(crashed) << report.front();
    EXPECT_GE(*crashed, *traced) << report.front();
    EXPECT_LE(*crashed, after) << report.front();
}

} // namespace
} // namespace norv::testing

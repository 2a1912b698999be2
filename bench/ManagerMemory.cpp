// What the trace manager's peak resident size grows by where callers or
// settings could make it grow without end: a million distinct senders under
// a rate limit, reopens 1000 to 5000 whose settings alternate two limits, a
// hundred 4 MiB traces kept as recent lines before an error, and recentLines
// 10000 over 200 file modules. Each case runs in a process of its own (a
// peak only rises), started from this one with the case's name. Prints each
// figure; exits non-zero when one reaches its bound.
#include "debugmgr/PelmDebugMgr.h"
#include "pelmbaseutil/DebugMgrControl.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

extern char **environ;

namespace
{

constexpr long KiBPerMiB = 1024;

long PeakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void StartManager(const pelmbaseutil::DebugMgrOptions &options)
{
    if (!pelmbaseutil::InitDebugMgr(options))
    {
        std::fprintf(stderr, "the trace manager did not start\n");
        std::exit(2);
    }
}

// The default destination a file in folder, batched, and the file modules
// there too.
pelmbaseutil::DebugMgrOptions OptionsIn(const std::filesystem::path &folder)
{
    pelmbaseutil::DebugMgrOptions options;
    options.destination = pelmbaseutil::TraceDestination::File;
    options.destinationFile = (folder / "default.log").string();
    options.file.folder = folder.string();
    options.file.batchBytes = 64 * 1024;
    return options;
}

void Trace(const std::string &sender, PelmLogLevel level, const char *text)
{
    PelmDebugMgr::Instance()->Trace(sender, level, text, nullptr, false, false);
}

std::string SenderNumber(long number)
{
    return "Sender " + std::to_string(number);
}

// Each case returns how many KiB the peak grew by over what it measures.
long MillionSenders(const std::filesystem::path &folder)
{
    pelmbaseutil::DebugMgrOptions options = OptionsIn(folder);
    options.rateLimit = {{"", 1, std::chrono::hours(1)}};
    StartManager(options);
    constexpr long WarmUp = 1000;
    constexpr long Senders = 1000000;
    for (long sender = 0; sender < WarmUp; ++sender)
    {
        Trace(SenderNumber(sender), PELM_LOG_INFO, "a trace");
    }
    const long before = PeakResidentKiB();
    for (long sender = WarmUp; sender < WarmUp + Senders; ++sender)
    {
        Trace(SenderNumber(sender), PELM_LOG_INFO, "a trace");
    }
    return PeakResidentKiB() - before;
}

long ReopensAlternatingTwoLimits(const std::filesystem::path &folder)
{
    const std::filesystem::path settings = folder / "trace.conf";
    std::ofstream(settings) << "rate_limit = 10/1h\n";
    pelmbaseutil::DebugMgrOptions options = OptionsIn(folder);
    options.settingsFile = settings.string();
    StartManager(options);
    constexpr int From = 1000;
    constexpr int To = 5000;
    constexpr long SendersEach = 10;
    long before = 0;
    for (int reopen = 1; reopen <= To; ++reopen)
    {
        std::ofstream(settings) << (reopen % 2 == 0 ? "rate_limit = 10/1h\n"
                                                    : "rate_limit = 20/1h\n");
        pelmbaseutil::ReopenDebugMgr();
        for (long sender = 0; sender < SendersEach; ++sender)
        {
            Trace(SenderNumber(sender), PELM_LOG_INFO, "a trace");
        }
        if (reopen == From)
        {
            before = PeakResidentKiB();
        }
    }
    return PeakResidentKiB() - before;
}

// Information traces are dropped for their level and kept as recent lines.
void StartKeepingRecentLines(const std::filesystem::path &folder, std::size_t recentLines)
{
    pelmbaseutil::DebugMgrOptions options = OptionsIn(folder);
    options.levels.minimum = PELM_LOG_WARNING;
    options.line.recentLines = recentLines;
    StartManager(options);
}

long HugeRecentLines(const std::filesystem::path &folder)
{
    StartKeepingRecentLines(folder, 100);
    const std::string text(4 * KiBPerMiB * 1024, 'x');
    const long before = PeakResidentKiB();
    for (int trace = 0; trace < 100; ++trace)
    {
        Trace("Sender", PELM_LOG_INFO, text.c_str());
    }
    Trace("Sender", PELM_LOG_ERROR, "the failure");
    return PeakResidentKiB() - before;
}

long RecentLinesOfManyFileModules(const std::filesystem::path &folder)
{
    StartKeepingRecentLines(folder, 10000);
    constexpr int Modules = 200;
    const std::string text(100, 't');
    const long before = PeakResidentKiB();
    for (int round = 0; round < 10000; ++round)
    {
        for (int module = 0; module < Modules; ++module)
        {
            PelmDebugMgr::Instance()->AppTrace("Sender", PELM_LOG_INFO, text.c_str(), nullptr,
                                               false, false, "module" + std::to_string(module));
        }
    }
    for (int module = 0; module < Modules; ++module)
    {
        PelmDebugMgr::Instance()->AppTrace("Sender", PELM_LOG_ERROR, "the failure", nullptr, false,
                                           false, "module" + std::to_string(module));
    }
    return PeakResidentKiB() - before;
}

struct MemoryCase
{
    const char *name;
    const char *what;
    long (*run)(const std::filesystem::path &folder);
    long boundKiB;
};

const MemoryCase MemoryCases[] = {
    {"senders", "a million senders under a rate limit", MillionSenders, 64 * KiBPerMiB},
    {"reopens", "reopens 1000 to 5000 alternating two limits", ReopensAlternatingTwoLimits,
     4 * KiBPerMiB},
    {"recent", "100 traces of 4 MiB kept before an error (recentLines 100)", HugeRecentLines,
     256 * KiBPerMiB},
    {"modules", "recentLines 10000 over 200 file modules", RecentLinesOfManyFileModules,
     256 * KiBPerMiB},
};

// Runs one case in this process.
int RunCase(const MemoryCase &memoryCase)
{
    char pattern[] = "/tmp/norv-manager-memory-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
    {
        std::perror("mkdtemp");
        return 2;
    }
    const std::filesystem::path folder(pattern);
    const long growth = memoryCase.run(folder);
    pelmbaseutil::ShutdownDebugMgr();
    std::filesystem::remove_all(folder);
    const bool within = growth < memoryCase.boundKiB;
    std::printf("%-8s %s: peak resident size grew by %ld KiB (bound < %ld KiB)%s\n",
                memoryCase.name, memoryCase.what, growth, memoryCase.boundKiB,
                within ? "" : "  EXCEEDED");
    return within ? 0 : 1;
}

// Runs the case in a child process of this program.
int RunCaseInChild(const char *self, const MemoryCase &memoryCase)
{
    char *const arguments[] = {const_cast<char *>(self), const_cast<char *>(memoryCase.name),
                               nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, self, nullptr, nullptr, arguments, environ) != 0)
    {
        std::perror("posix_spawn");
        return 2;
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
    {
        std::fprintf(stderr, "%s: the case's process did not exit\n", memoryCase.name);
        return 2;
    }
    return WEXITSTATUS(status);
}

} // namespace

int main(int argc, char **argv)
{
    int failed = 0;
    for (const MemoryCase &memoryCase : MemoryCases)
    {
        if (argc > 1 && std::strcmp(argv[1], memoryCase.name) == 0)
        {
            return RunCase(memoryCase);
        }
        if (argc == 1)
        {
            failed += RunCaseInChild("/proc/self/exe", memoryCase) != 0 ? 1 : 0;
        }
    }
    if (argc > 1)
    {
        std::fprintf(stderr, "no case %s\n", argv[1]);
        return 2;
    }
    return failed == 0 ? 0 : 1;
}

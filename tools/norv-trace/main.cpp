// norv-trace: sends a message, or each line of standard input, as a trace
// through a debug kit, with the trace manager configured from the
// environment, so that a deployment's shell scripts write where its programs
// do. Exit status: 0 when every trace was delivered, 1 when any was lost (or
// standard output could not take --help or --stats), 2 on bad usage.
#include "CommandLine.h"
#include "InputLines.h"
#include "Usage.h"

#include <norv/DebugKit.h>
#include <pelmbaseutil/DebugMgrControl.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

constexpr int kDelivered = 0;
constexpr int kLost = 1;
constexpr int kBadUsage = 2;

void Send(norv::CDebugKit &kit, char level, const std::string &text)
{
    switch (level)
    {
    case 1:
        kit.Error(text, "");
        break;
    case 2:
        kit.Warn(text, "");
        break;
    default:
        kit.Info(text, "");
        break;
    }
}

// Whether the manager counted any trace that did not reach its destination,
// the syslog target's that its shut-down could not send included (the
// manager says so on standard error).
bool AnyLost(const pelmbaseutil::DebugMgrStats &stats)
{
    bool lost = stats.refusedNames > 0;
    for (const pelmbaseutil::DestinationStats &destination : stats.destinations)
    {
        lost = lost || destination.linesLost > 0;
    }
    return lost;
}

// Writes out what standard output holds; false, with one line on standard
// error, when it cannot (a pipe whose reader has gone, a full disk).
bool StandardOutputWritten()
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
    {
        return true;
    }
    std::perror("norv-trace: cannot write to standard output");
    return false;
}

bool PrintStats(const pelmbaseutil::DebugMgrStats &stats)
{
    for (const pelmbaseutil::DestinationStats &destination : stats.destinations)
    {
        std::printf("%s: %llu written, %llu lost", destination.destination.c_str(),
                    static_cast<unsigned long long>(destination.linesWritten),
                    static_cast<unsigned long long>(destination.linesLost));
        if (destination.linesHeldBack > 0)
        {
            std::printf(", %llu held back by a rate limit",
                        static_cast<unsigned long long>(destination.linesHeldBack));
        }
        if (!destination.lastError.empty())
        {
            std::printf(" (last error: %s)", destination.lastError.c_str());
        }
        std::printf("\n");
    }
    std::printf("refused file module names: %llu\n",
                static_cast<unsigned long long>(stats.refusedNames));
    return StandardOutputWritten();
}

} // namespace

int main(int argc, char **argv)
{
    // A pipe whose reader has gone, on standard output or a destination, is a
    // failed write, said so by the exit status, not a death by signal.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    norv::trace::Invocation invocation;
    std::string error;
    if (!norv::trace::ParseCommandLine(arguments, invocation, error))
    {
        std::fprintf(stderr, "norv-trace: %s (norv-trace --help shows the usage)\n", error.c_str());
        return kBadUsage;
    }
    if (invocation.help)
    {
        std::fputs(norv::trace::UsageText().c_str(), stdout);
        return StandardOutputWritten() ? kDelivered : kLost;
    }

    pelmbaseutil::DebugMgrOptions options;
    pelmbaseutil::LoadDebugMgrOptionsFromEnvironment(options);
    if (!invocation.recoverFolder.empty())
    {
        // InitDebugMgr recovers the folder of the file modules, and tells on
        // the default destination what it recovered and what it refused.
        options.file.folder = invocation.recoverFolder;
    }
    if (!pelmbaseutil::InitDebugMgr(options))
    {
        std::fprintf(stderr, "norv-trace: the trace manager did not start: %s\n",
                     pelmbaseutil::GetDebugMgrStats().startError.c_str());
        return kLost;
    }
    bool readFailed = false;
    if (invocation.recoverFolder.empty())
    {
        norv::CDebugKit kit(invocation.module, invocation.subModule, invocation.fileModule);
        if (invocation.fromStandardInput)
        {
            readFailed = !norv::trace::ForEachLine(
                STDIN_FILENO, [&](const std::string &line) { Send(kit, invocation.level, line); },
                error);
        }
        else
        {
            Send(kit, invocation.level, invocation.message);
        }
    }
    // One wait of at most the shut-down bound (2 s) for the syslog target;
    // the ended session's final counts tell what it lost.
    pelmbaseutil::ShutdownDebugMgr();
    const pelmbaseutil::DebugMgrStats stats = pelmbaseutil::GetDebugMgrStats();
    const bool statsLost = invocation.printStats && !PrintStats(stats);
    if (readFailed)
    {
        std::fprintf(stderr, "norv-trace: cannot read standard input: %s\n", error.c_str());
    }
    return readFailed || statsLost || AnyLost(stats) ? kLost : kDelivered;
}

// The fixture of the journal destination's tests. The trace manager runs in a
// forked child whose /run is its own (JournalDaemon::EnterRunWithJournal), so
// that /run/systemd/journal/socket, where the manager sends, is the socket of
// the test's systemd-journald, or nothing. The child notes what its traces
// returned, its process id and the journal's statistics; its standard error
// goes to a file of the test's.
#ifndef NORV_TESTS_JOURNALTEST_H
#define NORV_TESTS_JOURNALTEST_H

#include "ChildFindings.h"
#include "ChildProcess.h"
#include "JournalDaemon.h"
#include "TraceManagerTest.h"

#include "pelmbaseutil/DebugMgrStats.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace norv::testing
{

inline constexpr const char *JournalAppName = "billing";

// The one value of a field; "<absent>", or "<N values>" for a field given
// N times, so that a forged second value shows.
inline std::string ValueOf(const JournalFields &entry, const std::string &name)
{
    const auto found = entry.find(name);
    if (found == entry.end())
    {
        return "<absent>";
    }
    if (found->second.size() != 1)
    {
        return "<" + std::to_string(found->second.size()) + " values>";
    }
    return found->second[0];
}

// What traces returned, as the child notes it: "true false".
inline std::string Returned(std::initializer_list<bool> results)
{
    std::string text;
    for (const bool result : results)
    {
        text += text.empty() ? "" : " ";
        text += result ? "true" : "false";
    }
    return text;
}

// In a child without a journal (TraceInChild's withJournal false): a datagram
// socket of the test's own at the journal's path, which only the test reads;
// unread, its queue fills after a few entries (net.unix.max_dgram_qlen). -1
// when it cannot be bound.
inline int BindTheTestsJournalSocket()
{
    if (mkdir("/run/systemd/journal", 0755) != 0)
    {
        return -1;
    }
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "/run/systemd/journal/socket");
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
    {
        return -1;
    }
    return fd;
}

class JournalTest : public TraceManagerTest
{
protected:
    void SetUp() override
    {
        TraceManagerTest::SetUp();
        const std::string why = JournalDaemon::WhyItCannotRun();
        if (!why.empty())
        {
            GTEST_SKIP() << "cannot run systemd-journald in a mount namespace here: " << why;
        }
        std::filesystem::create_directory(Root() / "journald");
    }

    // The journal as the default destination, with an identifier of its own.
    DebugMgrOptions Options() const override
    {
        DebugMgrOptions options = TraceManagerTest::Options();
        options.destination = TraceDestination::Journal;
        options.syslog.appName = JournalAppName;
        return options;
    }

    // Starts the manager with options in a forked child whose journal is the
    // test's daemon (none without withJournal), runs traces there, which
    // returns what to note as "returned", then notes the journal's
    // statistics and shuts the manager down. False, with a failure, when the
    // child does not end well within 60 s.
    [[nodiscard]] bool TraceInChild(const DebugMgrOptions &options,
                                    const std::function<std::string()> &traces,
                                    bool withJournal = true)
    {
        const std::string sockets = daemon.SocketsFolder();
        const std::string errors = StandardErrorFile().string();
        const ChildEnd end = RunInChild(
            [&]
            {
                const int failed =
                    JournalDaemon::EnterRunWithJournal(withJournal ? sockets.c_str() : nullptr);
                if (failed != 0)
                {
                    findings.Note("namespace", std::strerror(failed));
                    return 1;
                }
                const int err =
                    open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                dup2(err, STDERR_FILENO);
                close(err);
                findings.Note("pid", std::to_string(getpid()));
                if (!InitDebugMgr(options))
                {
                    return 2;
                }
                findings.Note("returned", traces());
                NoteJournalStats();
                ShutdownDebugMgr();
                return 0;
            },
            std::chrono::seconds(60));
        const bool endedWell = end.ended && end.exitStatus == 0;
        EXPECT_TRUE(endedWell) << Describe(end) << "; namespace: " << Found("namespace");
        return endedWell;
    }

    // What the child noted under key; empty when it noted nothing.
    std::string Found(const std::string &key) const
    {
        const std::map<std::string, std::string> found = findings.Read();
        const auto value = found.find(key);
        return value == found.end() ? std::string() : value->second;
    }

    std::filesystem::path StandardErrorFile() const { return Root() / "child-stderr.txt"; }

    // The child's standard error lines that hold part.
    std::vector<std::string> StandardErrorLinesWith(const std::string &part) const
    {
        std::vector<std::string> lines;
        std::ifstream in(StandardErrorFile());
        for (std::string line; std::getline(in, line);)
        {
            if (line.find(part) != std::string::npos)
            {
                lines.push_back(line);
            }
        }
        return lines;
    }

    JournalDaemon daemon{Root() / "journald"};

private:
    void NoteJournalStats() const
    {
        for (const pelmbaseutil::DestinationStats &stats :
             pelmbaseutil::GetDebugMgrStats().destinations)
        {
            if (stats.destination == "journal")
            {
                findings.Note("written", std::to_string(stats.linesWritten));
                findings.Note("lost", std::to_string(stats.linesLost));
                findings.Note("lastError", stats.lastError);
            }
        }
    }

    ChildFindings findings{Root() / "findings.txt"};
};

} // namespace norv::testing

#endif

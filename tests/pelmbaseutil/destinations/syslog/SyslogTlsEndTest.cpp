// Syslog over TLS and RELP over TLS at the end of a process, against a real
// rsyslogd: what a process queued when it calls exit() arrives, also when
// the host had initialised OpenSSL first (OpenSSL then cleans up at exit); an
// exit keeps its bound with a collector that takes nothing; a host that
// cleans OpenSSL up itself ends the client first; a forked child that exits
// sends its own traces, and the parent's session goes on; and a child forked
// while its parent is inside OpenSSL sends too.
//
// Everything that starts the manager runs in a child: whether OpenSSL cleans
// up at exit is settled by the first initialisation of OpenSSL in a process,
// so this process never initialises it, and each child starts with an
// OpenSSL that has done nothing yet.
#include "ChildProcess.h"
#include "NamedRows.h"
#include "RsyslogDaemon.h"
#include "StandardErrorToFile.h"
#include "TraceManagerTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace norv::testing
{
namespace
{

using pelmbaseutil::DestinationStats;
using pelmbaseutil::GetDebugMgrStats;
using pelmbaseutil::SyslogFormat;
using ::testing::HasSubstr;
using ::testing::SizeIs;

struct TlsEndCase
{
    const char *name;
    // relp+tls:, else tls:.
    bool relp;
    // The child initialises OpenSSL before it starts the manager, as a host
    // that uses OpenSSL itself does: OpenSSL's own exit-time cleanup is then
    // registered ahead of the manager.
    bool hostInitialisesOpensslFirst;
};

const TlsEndCase TlsEndCases[] = {
    {"Tls", false, false},
    {"RelpTls", true, false},
    {"TlsAfterTheHostsOpenssl", false, true},
    {"RelpTlsAfterTheHostsOpenssl", true, true},
};

// Where the child's OPENSSL_atexit handler marks that OpenSSL cleaned up;
// never destroyed, as the handler may run after the static destructors.
std::string &CleanupMark()
{
    static std::string *const mark = new std::string;
    return *mark;
}

void MarkOpensslCleanup()
{
    ::close(::open(CleanupMark().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
}

void Nothing() {}

class SyslogTlsEndTest : public WithParam<TraceManagerTest, TlsEndCase>
{
protected:
    void SetUp() override
    {
        TraceManagerTest::SetUp();
        const std::filesystem::path where = daemonFolder.Path() / "certificates";
        std::filesystem::create_directories(where);
        certificates.emplace(where);
        if (GetParam().relp)
        {
            daemon.ListenWithRelp(RsyslogRelpListener{true, certificates->Server()});
        }
        else
        {
            daemon.ListenWithTls(
                RsyslogTlsListener{certificates->Server(), certificates->CaFile(), false});
        }
        daemon.Start();
        CleanupMark() = (Root() / "openssl-cleaned-up").string();
    }

    std::string Target() const
    {
        return GetParam().relp ? daemon.RelpTarget() : daemon.TlsTarget();
    }

    DebugMgrOptions TlsOptions() const
    {
        DebugMgrOptions options = Options();
        options.destination = TraceDestination::Syslog;
        options.syslog.target = Target();
        options.syslog.format = SyslogFormat::Rfc5424;
        options.syslog.tlsCaFile = certificates->CaFile().string();
        return options;
    }

    // In the child, before it starts the manager.
    void StartAsTheRowSays() const
    {
        if (GetParam().hostInitialisesOpensslFirst)
        {
            OPENSSL_init_ssl(0, nullptr);
        }
    }

    // Runs a child whose standard error goes to ErrFile(): it calls
    // beforeStart, starts the manager as the row says, traces "<text> <i>"
    // count times, calls beforeExit and exit(0).
    ChildEnd RunChildThatExits(int count, const char *text, void (*beforeStart)(),
                               void (*beforeExit)()) const
    {
        const DebugMgrOptions options = TlsOptions();
        return RunInChild(
            [&]
            {
                const StandardErrorToFile err(ErrFile());
                beforeStart();
                StartAsTheRowSays();
                if (!StartManager(options))
                {
                    return 1;
                }
                for (int i = 0; i < count; ++i)
                {
                    Trace("ModA SubB", PELM_LOG_INFO,
                          (std::string(text) + " " + std::to_string(i)).c_str());
                }
                beforeExit();
                std::exit(0);
            });
    }

    std::filesystem::path ErrFile() const { return Root() / "stderr.txt"; }

    // The warnings of the child about traces to the target.
    std::vector<std::string> LossesTold() const
    {
        return LinesWith(ErrFile(), " traces to syslog " + Target());
    }

    TempFolder daemonFolder;
    RsyslogDaemon daemon{daemonFolder.Path()};
    std::optional<TestCertificates> certificates;
};

// Traced by an exit handler registered before the manager started, which
// runs after the manager's syslog client has ended.
void TraceAfterTheClientEnded()
{
    PelmDebugMgr::Instance()->Trace("ModA SubB", PELM_LOG_INFO, "too late", nullptr, false, false);
}

TEST_P(SyslogTlsEndTest, WhatIsQueuedAtExitArrives)
{
    if (!ChildMayUseTheAllocatorFreely())
    {
        GTEST_SKIP() << "the child starts a thread and calls exit()";
    }
    constexpr int Queued = 5000;
    const ChildEnd end = RunChildThatExits(
        Queued, "queued", [] { std::atexit(TraceAfterTheClientEnded); },
        // Once the manager has started OpenSSL.
        [] { OPENSSL_atexit(MarkOpensslCleanup); });
    EXPECT_EQ(end.exitStatus, 0) << Describe(end);
    const std::vector<RsyslogMessage> received = daemon.WaitForCount(Queued);
    std::set<std::string> texts;
    for (const RsyslogMessage &message : received)
    {
        texts.insert(message.msg);
    }
    EXPECT_THAT(texts, SizeIs(Queued)) << daemon.OwnMessages();
    EXPECT_EQ(texts.count("too late"), 0u);
    // Nothing queued was lost; the trace after the end was, and is told.
    const std::vector<std::string> told = LossesTold();
    ASSERT_THAT(told, SizeIs(1));
    EXPECT_THAT(told[0], HasSubstr("1 traces to syslog " + Target() +
                                   " were lost at exit, traced after it had stopped sending"));
    // OpenSSL cleaned up at exit only where the host had initialised it.
    EXPECT_EQ(std::filesystem::exists(CleanupMark()), GetParam().hostInitialisesOpensslFirst);
}

// A collector that takes the connection and answers nothing (frozen): the
// exit waits for it no longer than its bound, the child ends normally, and
// the loss is told once.
TEST_P(SyslogTlsEndTest, AnExitKeepsItsBoundWithACollectorThatTakesNothing)
{
    if (!ChildMayUseTheAllocatorFreely())
    {
        GTEST_SKIP() << "the child starts a thread and calls exit()";
    }
    ASSERT_EQ(kill(daemon.Pid(), SIGSTOP), 0);
    const auto start = std::chrono::steady_clock::now();
    const ChildEnd end = RunChildThatExits(10, "never taken", Nothing, Nothing);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(kill(daemon.Pid(), SIGCONT), 0);
    EXPECT_EQ(end.exitStatus, 0) << Describe(end);
    // The 2 s bound is the point, with room for a loaded machine.
    EXPECT_LT(took, std::chrono::milliseconds(3500));
    const std::vector<std::string> told = LossesTold();
    ASSERT_THAT(told, SizeIs(1));
    EXPECT_THAT(told[0], HasSubstr("10 traces to syslog " + Target() + " were lost at exit"));
}

// A host that cleans OpenSSL up itself before it exits: the client ends
// first, what it still held is told as lost, and the rest of the exit goes
// well.
TEST_P(SyslogTlsEndTest, AHostsOwnCleanupOfOpensslEndsTheClientFirst)
{
    if (!ChildMayUseTheAllocatorFreely())
    {
        GTEST_SKIP() << "the child starts a thread and calls exit()";
    }
    // Frozen, the collector takes none of the traces before the cleanup.
    ASSERT_EQ(kill(daemon.Pid(), SIGSTOP), 0);
    const ChildEnd end = RunChildThatExits(10, "held at the cleanup", Nothing,
                                           []
                                           {
                                               OPENSSL_cleanup();
                                               Trace("ModA SubB", PELM_LOG_INFO, "after it");
                                           });
    ASSERT_EQ(kill(daemon.Pid(), SIGCONT), 0);
    EXPECT_EQ(end.exitStatus, 0) << Describe(end);
    const std::vector<std::string> told = LossesTold();
    ASSERT_THAT(told, SizeIs(2));
    EXPECT_THAT(told[0], HasSubstr("10 traces to syslog " + Target() +
                                   " were lost as OpenSSL was cleaned up"));
    EXPECT_THAT(told[1], HasSubstr("1 traces to syslog " + Target() +
                                   " were lost at exit, traced after it had stopped sending"));
}

// The child exits, as a worker process does; the parent's traces before and
// after the fork arrive once each, from the parent.
TEST_P(SyslogTlsEndTest, AForkedChildThatExitsSendsItsOwnTraces)
{
    if (!ChildMayUseTheAllocatorFreely())
    {
        GTEST_SKIP() << "the children start threads and call exit()";
    }
    const DebugMgrOptions options = TlsOptions();
    const pid_t parent = StartInChild(
        [&]
        {
            StartAsTheRowSays();
            if (!StartManager(options) || !Trace("ModA SubB", PELM_LOG_INFO, "parent 0") ||
                daemon.WaitForCount(1).size() != 1)
            {
                return 1;
            }
            const ChildEnd child = RunInChild(
                []() -> int
                {
                    for (int i = 0; i < 3; ++i)
                    {
                        Trace("ModA SubB", PELM_LOG_INFO, ("child " + std::to_string(i)).c_str());
                    }
                    std::exit(0);
                });
            if (child.exitStatus != 0 || !Trace("ModA SubB", PELM_LOG_INFO, "parent 1"))
            {
                return 2;
            }
            ShutdownDebugMgr();
            const DestinationStats stats = GetDebugMgrStats().destinations.at(0);
            return stats.linesWritten == 2 && stats.linesLost == 0 && stats.lastError.empty() ? 0
                                                                                              : 3;
        });
    ASSERT_GT(parent, 0);
    const ChildEnd end = WaitForChild(parent);
    EXPECT_EQ(end.exitStatus, 0) << Describe(end);

    const std::vector<RsyslogMessage> received = daemon.WaitForCount(5);
    std::map<std::string, int> parentLines;
    std::map<std::string, int> childLines;
    std::set<std::string> childIds;
    for (const RsyslogMessage &message : received)
    {
        if (message.procId == std::to_string(parent))
        {
            ++parentLines[message.msg];
        }
        else
        {
            ++childLines[message.msg];
            childIds.insert(message.procId);
        }
    }
    EXPECT_EQ(parentLines, (std::map<std::string, int>{{"parent 0", 1}, {"parent 1", 1}}))
        << daemon.OwnMessages();
    EXPECT_EQ(childLines,
              (std::map<std::string, int>{{"child 0", 1}, {"child 1", 1}, {"child 2", 1}}))
        << daemon.OwnMessages();
    EXPECT_THAT(childIds, SizeIs(1));
}

// A process's first connection holds OpenSSL's locks longest (its first
// fetches of each algorithm fill OpenSSL's caches), and a lock that a fork
// finds held stays held in the child: children forked at moments spread
// over their parent's first connection each make a context and a session of
// their own and send.
TEST_P(SyslogTlsEndTest, AChildForkedDuringItsParentsFirstConnectionSends)
{
    if (!ChildMayUseTheAllocatorFreely())
    {
        GTEST_SKIP() << "the children start threads";
    }
    const DebugMgrOptions options = TlsOptions();
    constexpr int Parents = 50;
    for (int i = 0; i < Parents; ++i)
    {
        const ChildEnd end = RunInChild(
            [this, &options, i]
            {
                StartAsTheRowSays();
                if (!StartManager(options) || !Trace("ModA SubB", PELM_LOG_INFO, "parent"))
                {
                    return 1;
                }
                // The i-th parent forks 10 * i microseconds after its first
                // trace, spinning: no sleep is that fine.
                const auto forkAt =
                    std::chrono::steady_clock::now() + std::chrono::microseconds(10 * i);
                while (std::chrono::steady_clock::now() < forkAt)
                {
                }
                const ChildEnd child = RunInChild(
                    []
                    {
                        const bool traced = Trace("ModA SubB", PELM_LOG_INFO, "child");
                        ShutdownDebugMgr();
                        return traced && GetDebugMgrStats().destinations.at(0).linesWritten == 1
                                   ? 0
                                   : 1;
                    },
                    std::chrono::seconds(30));
                return child.exitStatus == 0 ? 0 : 10 + child.exitStatus;
            });
        ASSERT_EQ(end.exitStatus, 0) << "parent " << i << ": " << Describe(end);
    }
}

INSTANTIATE_TEST_SUITE_P(Syslog, SyslogTlsEndTest, ::testing::ValuesIn(TlsEndCases), RowName());

} // namespace
} // namespace norv::testing

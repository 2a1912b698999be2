// The trace manager's syslog destination against a real rsyslogd: every level over
// every transport arrives as the documented message, file modules travel by
// their route, a target that cannot be parsed fails the start, and a
// collector that stops holds no trace up.
#include "ChildProcess.h"
#include "FileModuleRouteCases.h"
#include "NamedRows.h"
#include "RsyslogDaemon.h"
#include "TraceManagerTest.h"
#include "WaitUntil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace norv::testing
{
namespace
{

using pelmbaseutil::DebugMgrStats;
using pelmbaseutil::DestinationStats;
using pelmbaseutil::FileModuleRoute;
using pelmbaseutil::GetDebugMgrStats;
using pelmbaseutil::SyslogFacility;
using pelmbaseutil::SyslogFormat;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

constexpr const char *AppName = "norv-trace-manager-test";

std::string HostName()
{
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    return host;
}

// The destination Syslog at the test's own rsyslogd, which each test starts
// when it wants it.
class SyslogDestinationTest : public TraceManagerTest
{
protected:
    DebugMgrOptions SyslogOptions(const std::string &target) const
    {
        DebugMgrOptions options = Options();
        options.destination = TraceDestination::Syslog;
        options.syslog.target = target;
        options.syslog.appName = AppName;
        options.syslog.facility = SyslogFacility::Local3;
        // These tests compare RFC 5424 messages on every transport; the
        // local form has tests of its own (SyslogLocalFormTest).
        options.syslog.format = SyslogFormat::Rfc5424;
        return options;
    }

    static DestinationStats SyslogStats()
    {
        for (const DestinationStats &destination : GetDebugMgrStats().destinations)
        {
            if (destination.destination.rfind("syslog ", 0) == 0)
            {
                return destination;
            }
        }
        return DestinationStats{};
    }

    // Polls the syslog destination's counts until done says yes or a minute
    // has passed.
    template <typename Done>
    static DestinationStats WaitForSyslogStats(Done done)
    {
        DestinationStats stats;
        WaitUntil(DeadlineIn(std::chrono::seconds(60)),
                  [&]
                  {
                      stats = SyslogStats();
                      return done(stats);
                  });
        return stats;
    }

    TempFolder daemonFolder;
    RsyslogDaemon daemon{daemonFolder.Path()};
};

// The message as it must arrive, with the time stamp it carries: checked for
// its shape (RFC 3339, microseconds, an offset) and put back in its place.
std::string WithItsTimeStamp(const std::string &raw, const std::string &pri,
                             const std::string &rest)
{
    static const std::regex TimeStamp(
        R"(^<\d+>1 (\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}([+-]\d\d:\d\d|Z)) )");
    std::smatch match;
    if (!std::regex_search(raw, match, TimeStamp))
    {
        ADD_FAILURE() << "no RFC 3339 time stamp with microseconds and offset: " << raw;
        return {};
    }
    return "<" + pri + ">1 " + match[1].str() + " " + HostName() + " " + AppName + " " +
           std::to_string(getpid()) + " - " + rest;
}

struct TransportCase
{
    const char *name;
    std::string (RsyslogDaemon::*target)() const;
};

const TransportCase Transports[] = {
    {"Unix", &RsyslogDaemon::Rfc5424UnixTarget},
    {"Udp", &RsyslogDaemon::UdpTarget},
    {"Tcp", &RsyslogDaemon::TcpTarget},
};

struct SentTrace
{
    int level;
    std::string sender;
    std::string text;
    // Local3 (19) * 8 + the severity.
    std::string pri;
    std::string structuredData;
    // The MSG part, after a blank; empty for none.
    std::string msg;
};

const std::vector<SentTrace> &SentTraces()
{
    static const std::vector<SentTrace> traces = {
        {PELM_LOG_ERROR, "ModA SubB", "plain error", "155", "[trace@32473 sender=\"ModA SubB\"]",
         "plain error"},
        {PELM_LOG_WARNING, "ModA SubB", "a warning", "156", "[trace@32473 sender=\"ModA SubB\"]",
         "a warning"},
        {PELM_LOG_INFO, "ModA SubB", "two\nlines\n", "158", "[trace@32473 sender=\"ModA SubB\"]",
         "two\n    lines"},
        // Only the trace's own line end is cut, as in its file line.
        {PELM_LOG_INFO, "ModA SubB", "ends blank\n\n", "158", "[trace@32473 sender=\"ModA SubB\"]",
         "ends blank\n    "},
        {0, "Mod\"A] Sub\\B", "ctl \x01\x1b[31m\x7f end", "155",
         "[trace@32473 sender=\"Mod\\\"A\\] Sub\\\\B\"]", "ctl \\x01\\x1b[31m\\x7f end"},
        {9, "Mod\nA", "x\n<11>1 2026-12-22T14:04:05Z evil - - - -", "158",
         "[trace@32473 sender=\"Mod\\x0aA\"]", "x\n    <11>1 2026-12-22T14:04:05Z evil - - - -"},
        {PELM_LOG_INFO, "ModA SubB", "\xff\xfe invalid, \xc3\xa9 valid", "158",
         "[trace@32473 sender=\"ModA SubB\"]", "\xff\xfe invalid, \xc3\xa9 valid"},
        {PELM_LOG_WARNING, "ModA SubB", "", "156", "[trace@32473 sender=\"ModA SubB\"]", ""},
    };
    return traces;
}

using SyslogTransportTest = WithParam<SyslogDestinationTest, TransportCase>;

TEST_P(SyslogTransportTest, EveryLevelArrivesAsTheDocumentedMessage)
{
    daemon.Start();
    ASSERT_TRUE(StartManager(SyslogOptions((daemon.*GetParam().target)())));
    for (const SentTrace &trace : SentTraces())
    {
        EXPECT_TRUE(
            Trace(trace.sender, static_cast<PelmLogLevel>(trace.level), trace.text.c_str()));
    }
    const std::vector<RsyslogMessage> received = daemon.WaitForCount(SentTraces().size());
    ASSERT_THAT(received, SizeIs(SentTraces().size())) << daemon.OwnMessages();
    for (std::size_t i = 0; i < received.size(); ++i)
    {
        const SentTrace &trace = SentTraces()[i];
        SCOPED_TRACE("trace " + std::to_string(i));
        const std::string rest = trace.structuredData + (trace.msg.empty() ? "" : " " + trace.msg);
        EXPECT_EQ(received[i].raw, WithItsTimeStamp(received[i].raw, trace.pri, rest));
        EXPECT_EQ(received[i].pri, trace.pri);
        EXPECT_EQ(received[i].appName, AppName);
        EXPECT_EQ(received[i].structuredData, trace.structuredData);
        EXPECT_EQ(received[i].msg, trace.msg);
    }
    // Nothing went to the default destination's file: there is none.
    EXPECT_FALSE(std::filesystem::exists(DefaultFile()));
}

INSTANTIATE_TEST_SUITE_P(Syslog, SyslogTransportTest, ::testing::ValuesIn(Transports), RowName());

using FileModuleRouteTest = WithParam<SyslogDestinationTest, RouteCase>;

TEST_P(FileModuleRouteTest, FileModulesGoWhereTheirRouteSays)
{
    daemon.Start();
    // The default destination stays a file: only file modules travel.
    DebugMgrOptions options = Options();
    options.syslog.target = daemon.TcpTarget();
    options.syslog.appName = AppName;
    options.file.moduleRoute = GetParam().route;
    ASSERT_TRUE(StartManager(options));
    EXPECT_TRUE(AppTrace("ModA SubB", PELM_LOG_WARNING, "to orders", "orders"));
    EXPECT_TRUE(Trace("ModA SubB", PELM_LOG_INFO, "to the default file"));
    // Last, so that once it is there everything before it is.
    EXPECT_TRUE(AppTrace("ModA SubB", PELM_LOG_INFO, "last", "audit"));

    if (GetParam().toSyslog)
    {
        const std::vector<RsyslogMessage> received = daemon.WaitForCount(2);
        ASSERT_THAT(received, SizeIs(2)) << daemon.OwnMessages();
        EXPECT_EQ(received[0].pri, "12");
        EXPECT_EQ(received[0].structuredData,
                  "[trace@32473 sender=\"ModA SubB\" fileModule=\"orders\"]");
        EXPECT_EQ(received[0].msg, "to orders");
        EXPECT_EQ(received[1].structuredData,
                  "[trace@32473 sender=\"ModA SubB\" fileModule=\"audit\"]");
        EXPECT_EQ(received[1].msg, "last");
    }
    if (GetParam().toFile)
    {
        EXPECT_THAT(ModuleLines("orders"), ElementsAre(HasText("to orders")));
    }
    else
    {
        EXPECT_FALSE(std::filesystem::exists(ModuleFile("orders")));
    }
    EXPECT_THAT(DefaultLines(), ElementsAre(HasText("to the default file")));

    std::vector<std::string> destinations;
    for (const DestinationStats &destination : GetDebugMgrStats().destinations)
    {
        destinations.push_back(destination.destination);
    }
    ShutdownDebugMgr();
    if (!GetParam().toSyslog)
    {
        // No client was made: nothing could have been sent.
        EXPECT_THAT(daemon.Received(), IsEmpty());
        EXPECT_THAT(destinations, Not(Contains(StartsWith("syslog "))));
    }
    else
    {
        EXPECT_EQ(destinations.at(1), "syslog " + daemon.TcpTarget());
    }
}

INSTANTIATE_TEST_SUITE_P(Routes, FileModuleRouteTest, ::testing::ValuesIn(SyslogRouteCases),
                         RowName());

struct RefusedOptionsCase
{
    const char *name;
    void (*change)(DebugMgrOptions &options);
};

const RefusedOptionsCase RefusedOptions[] = {
    {"NoTransport", [](DebugMgrOptions &options) { options.syslog.target = "/dev/log"; }},
    {"NoPort", [](DebugMgrOptions &options) { options.syslog.target = "tcp:localhost"; }},
    {"PortTooHigh", [](DebugMgrOptions &options) { options.syslog.target = "udp:host:65536"; }},
    {"EmptyTarget", [](DebugMgrOptions &options) { options.syslog.target.clear(); }},
    {"BadTargetOfTravellingFileModules",
     [](DebugMgrOptions &options)
     {
         options.destination = TraceDestination::File;
         options.file.moduleRoute = FileModuleRoute::FileAndSyslog;
         options.syslog.target = "tcp:[::1:514";
     }},
    {"EmptyQueue", [](DebugMgrOptions &options) { options.syslog.queueLines = 0; }},
    // A bound the queue could not allocate the room to count.
    {"QueueBeyondItsBound", [](DebugMgrOptions &options) { options.syslog.queueLines = SIZE_MAX; }},
    {"UnknownFacility",
     [](DebugMgrOptions &options) { options.syslog.facility = static_cast<SyslogFacility>(12); }},
    {"UnknownFormat",
     [](DebugMgrOptions &options) { options.syslog.format = static_cast<SyslogFormat>(7); }},
};

using RefusedSyslogOptionsTest = WithParam<SyslogDestinationTest, RefusedOptionsCase>;

TEST_P(RefusedSyslogOptionsTest, InitReturnsFalse)
{
    DebugMgrOptions options = SyslogOptions(daemon.Rfc5424UnixTarget());
    GetParam().change(options);
    EXPECT_FALSE(StartManager(options));
    EXPECT_FALSE(Manager().IsInit());
}

INSTANTIATE_TEST_SUITE_P(Options, RefusedSyslogOptionsTest, ::testing::ValuesIn(RefusedOptions),
                         RowName());

TEST_F(SyslogDestinationTest, ACollectorThatIsNotThereYetGetsTheTracesWhenItComes)
{
    // Started once to learn its ports, then stopped: nothing listens there.
    daemon.Start();
    daemon.Stop();
    ASSERT_TRUE(StartManager(SyslogOptions(daemon.TcpTarget())));
    EXPECT_TRUE(Trace("ModA SubB", PELM_LOG_INFO, "early"));
    const DestinationStats waiting =
        WaitForSyslogStats([](const DestinationStats &now) { return !now.lastError.empty(); });
    EXPECT_EQ(waiting.linesWritten, 0u);
    EXPECT_EQ(waiting.linesLost, 0u);

    daemon.Start();
    const std::vector<RsyslogMessage> received = daemon.WaitForCount(1);
    ASSERT_THAT(received, SizeIs(1)) << daemon.OwnMessages();
    EXPECT_EQ(received[0].msg, "early");
    EXPECT_EQ(WaitForSyslogStats([](const DestinationStats &now) { return now.linesWritten == 1; })
                  .linesWritten,
              1u);
}

TEST_F(SyslogDestinationTest, AStoppedCollectorHoldsNoTraceUpAndItsLossIsAnnounced)
{
    daemon.Start();
    DebugMgrOptions options = SyslogOptions(daemon.TcpTarget());
    options.syslog.queueLines = 10;
    ASSERT_TRUE(StartManager(options));
    EXPECT_TRUE(Trace("ModA SubB", PELM_LOG_INFO, "before"));
    ASSERT_THAT(daemon.WaitForCount(1), SizeIs(1));
    daemon.Stop();

    // On a thread of its own, so that a trace that blocked would show as a
    // test that does not end, not as one that never reports.
    std::future<int> refused =
        std::async(std::launch::async,
                   []
                   {
                       int count = 0;
                       for (int i = 0; i < 100; ++i)
                       {
                           const std::string text = "during " + std::to_string(i);
                           count += Trace("ModA SubB", PELM_LOG_INFO, text.c_str()) ? 0 : 1;
                       }
                       return count;
                   });
    ASSERT_EQ(refused.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "a trace waited for the stopped collector";
    // At most the queue's ten places (and what the sending thread took out of
    // them before it found the collector gone) went in.
    const int lost = refused.get();
    EXPECT_GE(lost, 80);
    DestinationStats stats = SyslogStats();
    EXPECT_EQ(stats.linesLost, static_cast<std::uint64_t>(lost));

    daemon.Start();
    const std::vector<RsyslogMessage> received = daemon.WaitForReceived(
        [](const std::vector<RsyslogMessage> &messages)
        { return !messages.empty() && messages.back().msg.rfind("syslog: lost ", 0) == 0; });
    ASSERT_FALSE(received.empty()) << daemon.OwnMessages();
    const RsyslogMessage &notice = received.back();
    EXPECT_THAT(notice.msg,
                StartsWith("syslog: lost " + std::to_string(lost) + " trace lines since "));
    EXPECT_THAT(notice.msg, HasSubstr(": the queue to " + daemon.TcpTarget() + " was full"));
    EXPECT_EQ(notice.structuredData, "[trace@32473 sender=\"pelmbaseutil\"]");
    // The traces that were queued arrived before the notice, in order.
    std::vector<std::string> texts;
    for (const RsyslogMessage &message : received)
    {
        texts.push_back(message.msg);
    }
    texts.pop_back();
    ASSERT_THAT(texts, SizeIs(1 + 100 - lost));
    EXPECT_EQ(texts.front(), "before");
    for (std::size_t i = 1; i < texts.size(); ++i)
    {
        EXPECT_EQ(texts[i], "during " + std::to_string(i - 1));
    }
}

struct FlushCase
{
    const char *name;
    bool collectorListens;
};

const FlushCase FlushCases[] = {{"CollectorListens", true}, {"CollectorDown", false}};

using FlushTest = WithParam<SyslogDestinationTest, FlushCase>;

// FlushDebugMgr returns once the collector has taken every queued trace, or
// with what it has not taken counted as queued, never as written or lost.
TEST_P(FlushTest, FlushWaitsForTheQueueAndCountsWhatIsLeft)
{
    daemon.Start();
    if (!GetParam().collectorListens)
    {
        daemon.Stop();
    }
    ASSERT_TRUE(StartManager(SyslogOptions(daemon.TcpTarget())));
    constexpr std::uint64_t Sent = 50;
    for (std::uint64_t i = 0; i < Sent; ++i)
    {
        EXPECT_TRUE(Trace("ModA SubB", PELM_LOG_INFO, "flushed"));
    }

    FlushDebugMgr();
    const DestinationStats stats = SyslogStats();
    EXPECT_EQ(stats.linesWritten, GetParam().collectorListens ? Sent : 0u);
    EXPECT_EQ(stats.linesQueued, GetParam().collectorListens ? 0u : Sent);
    EXPECT_EQ(stats.linesLost, 0u);
}

INSTANTIATE_TEST_SUITE_P(Collectors, FlushTest, ::testing::ValuesIn(FlushCases), RowName());

// Over RELP a trace is written once the collector acknowledged it, and
// FlushDebugMgr waits for that: what the collector wrote, read at once after
// the flush, holds every trace, also when it acknowledged them late.
TEST_F(SyslogDestinationTest, FlushDebugMgrReturnsOnceARelpCollectorAcknowledgedEverything)
{
    daemon.ListenWithRelp(RsyslogRelpListener{});
    daemon.Start();
    ASSERT_TRUE(StartManager(SyslogOptions(daemon.RelpTarget())));
    ASSERT_TRUE(Trace("ModA SubB", PELM_LOG_INFO, "before"));
    ASSERT_THAT(daemon.WaitForCount(1), SizeIs(1)) << daemon.OwnMessages();
    // Frozen, the collector takes the messages into its socket and
    // acknowledges them only once it thaws.
    daemon.Freeze();
    constexpr std::uint64_t Sent = 100;
    for (std::uint64_t i = 0; i < Sent; ++i)
    {
        EXPECT_TRUE(Trace("ModA SubB", PELM_LOG_INFO, ("flushed " + std::to_string(i)).c_str()));
    }
    std::atomic<bool> thawed{false};
    std::thread thaw(
        [this, &thawed]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            thawed = true;
            daemon.Thaw();
        });
    FlushDebugMgr();
    // Nothing can be acknowledged before the collector thaws. It acknowledges
    // what it has queued, not yet written, so its file may lag a moment.
    EXPECT_TRUE(thawed.load()) << "FlushDebugMgr returned while the collector was frozen";
    const DestinationStats stats = SyslogStats();
    const std::vector<RsyslogMessage> received = daemon.WaitForCount(Sent + 1);
    thaw.join();
    std::set<std::string> texts;
    for (const RsyslogMessage &message : received)
    {
        texts.insert(message.msg);
    }
    for (std::uint64_t i = 0; i < Sent; ++i)
    {
        EXPECT_EQ(texts.count("flushed " + std::to_string(i)), 1u) << i;
    }
    EXPECT_EQ(stats.linesWritten, Sent + 1);
    EXPECT_EQ(stats.linesQueued, 0u);
}

TEST_F(SyslogDestinationTest, ARefusedFileModuleNameIsMarkedInTheTextAndNotInTheData)
{
    daemon.Start();
    DebugMgrOptions options = SyslogOptions(daemon.Rfc5424UnixTarget());
    options.file.moduleRoute = FileModuleRoute::Syslog;
    ASSERT_TRUE(StartManager(options));
    EXPECT_FALSE(AppTrace("ModA SubB", PELM_LOG_INFO, "refused", "../etc/x"));
    const std::vector<RsyslogMessage> received = daemon.WaitForCount(1);
    ASSERT_THAT(received, SizeIs(1)) << daemon.OwnMessages();
    EXPECT_EQ(received[0].structuredData, "[trace@32473 sender=\"ModA SubB\"]");
    EXPECT_EQ(received[0].msg, "[file module rejected: \"../etc/x\"] refused");
    EXPECT_EQ(GetDebugMgrStats().refusedNames, 1u);
}

TEST_F(SyslogDestinationTest, TheStatisticsCountWhatWasSentUnderTheTargetsName)
{
    daemon.Start();
    ASSERT_TRUE(StartManager(SyslogOptions(daemon.UdpTarget())));
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(Trace("ModA SubB", PELM_LOG_INFO, "counted"));
    }
    ASSERT_THAT(daemon.WaitForCount(3), SizeIs(3));
    const DestinationStats stats =
        WaitForSyslogStats([](const DestinationStats &now) { return now.linesWritten == 3; });
    const DebugMgrStats all = GetDebugMgrStats();
    ASSERT_FALSE(all.destinations.empty());
    // The default destination comes first.
    EXPECT_EQ(all.destinations.front().destination, "syslog " + daemon.UdpTarget());
    EXPECT_EQ(stats.linesWritten, 3u);
    EXPECT_EQ(stats.linesLost, 0u);
    EXPECT_EQ(stats.lastError, "");
}

TEST_F(SyslogDestinationTest, AForkedChildSendsItsOwnTracesWithItsOwnProcessId)
{
    if (!ChildMayUseTheAllocatorFreely())
    {
        GTEST_SKIP() << "this build's runtime cannot start threads in a forked child";
    }
    daemon.Start();
    ASSERT_TRUE(StartManager(SyslogOptions(daemon.Rfc5424UnixTarget())));
    EXPECT_TRUE(Trace("ModA SubB", PELM_LOG_INFO, "parent"));
    ASSERT_THAT(daemon.WaitForCount(1), SizeIs(1));
    const ChildEnd end = RunInChild(
        []
        {
            const bool traced = Trace("ModA SubB", PELM_LOG_INFO, "child");
            // Delivers what the child queued before it ends.
            ShutdownDebugMgr();
            return traced ? 0 : 1;
        });
    ASSERT_EQ(end.exitStatus, 0) << Describe(end);
    const std::vector<RsyslogMessage> received = daemon.WaitForCount(2);
    ASSERT_THAT(received, SizeIs(2)) << daemon.OwnMessages();
    EXPECT_EQ(received[0].procId, std::to_string(getpid()));
    EXPECT_EQ(received[1].msg, "child");
    EXPECT_NE(received[1].procId, std::to_string(getpid()));
    // The parent goes on sending.
    EXPECT_TRUE(Trace("ModA SubB", PELM_LOG_INFO, "parent again"));
    EXPECT_EQ(daemon.WaitForCount(3).back().msg, "parent again");
}

} // namespace
} // namespace norv::testing

// Why InitDebugMgr refused to start: each reason said once on standard error,
// naming the option, its value and the system's error, and kept for the
// caller in GetDebugMgrStats().startError until the next start.
#include "NamedRows.h"
#include "TraceManagerTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace norv::testing
{
namespace
{

using pelmbaseutil::DebugMgrStats;
using pelmbaseutil::FileModuleRoute;
using pelmbaseutil::GetDebugMgrStats;
using pelmbaseutil::LineFormat;
using pelmbaseutil::SyslogFacility;
using pelmbaseutil::SyslogFormat;
using pelmbaseutil::TimeZone;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One row of the refusal table. The parameterised test applies change to a fresh copy of the
// fixture's options, starts with it, and expects reason word for word both on standard error and
// in the stats, so rewording a message means editing its row here.
struct RefusedStart
{
    const char *name;
    // Makes options unusable, with what it needs under the test's folder.
    std::function<void(DebugMgrOptions &options, const std::filesystem::path &root)> change;
    // The reason, with {root} for the test's folder.
    std::string reason;
};

// Each row makes a start impossible for one reason. Where the bad value belongs to syslog or the
// journal, the row also selects a destination or module route that uses it. Rows that need files
// create them in change, but DestinationIsAFolder creates nothing and relies on the folder modules
// being there already. Numeric rows mostly sit just outside a bound, such as 1001 for a maximum of
// 1000.
const RefusedStart RefusedStarts[] = {
    {"DestinationFolderMissing",
     [](DebugMgrOptions &o, const std::filesystem::path &root)
     { o.destinationFile = (root / "missing" / "default.log").string(); },
     "destinationFile \"{root}/missing/default.log\": cannot open the folder {root}/missing: No "
     "such file or directory"},
    {"DestinationFolderIsAFile",
     [](DebugMgrOptions &o, const std::filesystem::path &root)
     {
         // With plain present as a regular file, opening it as a folder gives "Not a directory",
         // unlike the row above, where the folder is absent.
         std::ofstream(root / "plain") << "not a folder\n";
         o.destinationFile = (root / "plain" / "default.log").string();
     },
     "destinationFile \"{root}/plain/default.log\": cannot open the folder {root}/plain: Not a "
     "directory"},
    {"DestinationIsADevice",
     [](DebugMgrOptions &o, const std::filesystem::path &) { o.destinationFile = "/dev/full"; },
     "destinationFile \"/dev/full\": it is not a regular file"},
    {"DestinationIsAFolder",
     [](DebugMgrOptions &o, const std::filesystem::path &root)
     { o.destinationFile = (root / "modules").string(); },
     "destinationFile \"{root}/modules\": Is a directory"},
    {"DestinationIsASymbolicLink",
     [](DebugMgrOptions &o, const std::filesystem::path &root)
     {
         // The target elsewhere.log is not created here, so the link dangles. The reason has to be
         // about the link itself, not about a target that cannot be found.
         std::filesystem::create_symlink(root / "elsewhere.log", root / "default.log");
         o.destinationFile = (root / "default.log").string();
     },
     "destinationFile \"{root}/default.log\": it is a symbolic link"},
    {"DestinationHasTwoLinks",
     [](DebugMgrOptions &o, const std::filesystem::path &root)
     {
         // A hard link needs an existing file, so this one is created first, empty. Afterwards
         // both names refer to the same file, whose link count is the 2 in the reason.
         std::ofstream(root / "elsewhere.log") << "";
         std::filesystem::create_hard_link(root / "elsewhere.log", root / "default.log");
         o.destinationFile = (root / "default.log").string();
     },
     "destinationFile \"{root}/default.log\": it has 2 links"},
    {"DestinationNotAFileName",
     [](DebugMgrOptions &o, const std::filesystem::path &root)
     { o.destinationFile = (root / "..").string(); },
     "destinationFile \"{root}/..\": not a file name"},
    {"DestinationWithAZeroByte",
     [](DebugMgrOptions &o, const std::filesystem::path &root)
     { o.destinationFile = (root / "default.log").string() + std::string(1, '\0') + "tail"; },
     "destinationFile \"{root}/default.log\\x00tail\": the path holds a zero byte"},
    {"UnknownDestination",
     [](DebugMgrOptions &o, const std::filesystem::path &)
     { o.destination = static_cast<TraceDestination>(9); },
     "destination 9: not StandardError, StandardOutput, Discard, File, Syslog or Journal"},
    {"NoOpenFiles",
     [](DebugMgrOptions &o, const std::filesystem::path &) { o.file.maxOpenFiles = 0; },
     "maxOpenFiles 0: must be at least 1"},
    {"FileModeWithSetUserIdBit",
     [](DebugMgrOptions &o, const std::filesystem::path &) { o.file.mode = 04755; },
     "fileMode 04755: must be permissions from 0 to 0777"},
    {"BatchPastItsMaximum",
     [](DebugMgrOptions &o, const std::filesystem::path &)
     { o.file.batchBytes = (std::size_t{64} << 20) + 1; },
     "batchBytes 67108865: must be at most 64M (67108864)"},
    {"TooManyKeptFiles",
     [](DebugMgrOptions &o, const std::filesystem::path &) { o.file.maxFiles = 1001; },
     "maxFiles 1001: must be from 0 to 1000"},
    {"RecentLinesAboveTheBound",
     [](DebugMgrOptions &o, const std::filesystem::path &) { o.line.recentLines = 10001; },
     "recentLines 10001: must be from 0 to 10000"},
    {"RateLimitBurstZero",
     [](DebugMgrOptions &o, const std::filesystem::path &) {
         // The first limit is valid, so the index in the reason must be 1: entries count from
         // zero, and a good entry before the bad one does not hide it.
         o.rateLimit = {{"", 5, std::chrono::seconds(1)},
                        {"Billing_*", 0, std::chrono::seconds(1)}};
     },
     "rateLimit[1].burst 0: must be from 1 to 1000000"},
    {"RateLimitBurstAboveTheBound",
     [](DebugMgrOptions &o, const std::filesystem::path &) {
         // One more than the largest burst allowed, 1000000.
         o.rateLimit = {{"", 1000001, std::chrono::seconds(1)}};
     },
     "rateLimit[0].burst 1000001: must be from 1 to 1000000"},
    {"RateLimitIntervalZero",
     [](DebugMgrOptions &o, const std::filesystem::path &) {
         // Zero is the nearest whole millisecond below the lower bound of 1ms.
         o.rateLimit = {{"", 5, std::chrono::milliseconds(0)}};
     },
     "rateLimit[0].interval 0ms: must be from 1ms to 24h"},
    {"RateLimitIntervalAboveTheBound",
     [](DebugMgrOptions &o, const std::filesystem::path &) {
         // The reason gives the value in milliseconds although the bound reads 24h: 25 hours are
         // 90000 seconds, hence 90000000ms.
         o.rateLimit = {{"", 5, std::chrono::hours(25)}};
     },
     "rateLimit[0].interval 90000000ms: must be from 1ms to 24h"},
    {"UnknownLineFormat",
     [](DebugMgrOptions &o, const std::filesystem::path &)
     { o.line.format = static_cast<LineFormat>(7); },
     "lineFormat 7: not Text or JsonLines"},
    {"UnknownTimeZone",
     [](DebugMgrOptions &o, const std::filesystem::path &)
     { o.line.timeZone = static_cast<TimeZone>(-1); },
     "timeZone -1: not Local or Utc"},
    {"UnknownFileModuleRoute",
     [](DebugMgrOptions &o, const std::filesystem::path &)
     { o.file.moduleRoute = static_cast<FileModuleRoute>(7); },
     "fileModuleRoute 7: not File, FileAndSyslog, Syslog, FileAndJournal or Journal"},
    {"EmptyPattern",
     [](DebugMgrOptions &o, const std::filesystem::path &) {
         // A valid pattern comes first here too, so the reason has to point at entry 1, not 0.
         o.levels.patterns = {{"Billing_*", PELM_LOG_ERROR}, {"", PELM_LOG_INFO}};
     },
     "levelPatterns[1].pattern \"\": an empty pattern matches no key"},
    {"BadSyslogTarget",
     [](DebugMgrOptions &o, const std::filesystem::path &)
     {
         o.destination = TraceDestination::Syslog;
         // The bracket that opens the IPv6 host is never closed, so the host cannot be told from
         // the port, although the scheme itself is a known one.
         o.syslog.target = "tcp:[::1:514";
     },
     "syslogTarget \"tcp:[::1:514\": not unix:<path>, udp:<host>:<port>, tcp:<host>:<port>, "
     "tls:<host>:<port>, relp:<host>:<port> or relp+tls:<host>:<port>"},
    {"BadSyslogTargetOfTravellingFileModules",
     [](DebugMgrOptions &o, const std::filesystem::path &)
     {
         // The destination stays as Options() set it. Only the route of the file modules brings
         // syslog into use, and that alone must be enough for the target to be checked.
         o.file.moduleRoute = FileModuleRoute::FileAndSyslog;
         // A bare host name, with neither a scheme nor a port.
         o.syslog.target = "syslog.example.net";
     },
     "syslogTarget \"syslog.example.net\": not unix:<path>, udp:<host>:<port>, "
     "tcp:<host>:<port>, tls:<host>:<port>, relp:<host>:<port> or relp+tls:<host>:<port>"},
    {"LongSyslogAppName",
     [](DebugMgrOptions &o, const std::filesystem::path &)
     {
         o.destination = TraceDestination::Syslog;
         // 49 characters, one past the limit of 48. All of them are printable and none is a blank,
         // so only the length can be at fault.
         o.syslog.appName = std::string(49, 'a');
     },
     "syslogAppName \"" + std::string(49, 'a') +
         "\": not at most 48 printable ASCII characters without blanks"},
    {"SyslogAppNameWithABlank",
     [](DebugMgrOptions &o, const std::filesystem::path &)
     {
         o.destination = TraceDestination::Syslog;
         // Six characters are well within the limit of 48, so only the blank can be the cause.
         o.syslog.appName = "my app";
     },
     "syslogAppName \"my app\": not at most 48 printable ASCII characters without blanks"},
    {"UnknownSyslogFormat",
     [](DebugMgrOptions &o, const std::filesystem::path &)
     {
         o.destination = TraceDestination::Syslog;
         // The cast gives the enum a value none of its names has. With no name to print, the
         // reason shows the number.
         o.syslog.format = static_cast<SyslogFormat>(5);
     },
     "syslogFormat 5: not Auto, Rfc3164Local or Rfc5424"},
    {"UnknownSyslogFacility",
     [](DebugMgrOptions &o, const std::filesystem::path &)
     {
         o.destination = TraceDestination::Syslog;
         o.syslog.facility = static_cast<SyslogFacility>(12);
     },
     "syslogFacility 12: not a syslog facility"},
    {"EmptySyslogQueue",
     [](DebugMgrOptions &o, const std::filesystem::path &)
     {
         o.destination = TraceDestination::Syslog;
         // Just below the lower bound: a queue must have room for at least one line.
         o.syslog.queueLines = 0;
     },
     "syslogQueueLines 0: must be from 1 to 1000000"},
    {"JournalIdentifierWithABlank",
     [](DebugMgrOptions &o, const std::filesystem::path &)
     {
         // The journal takes its identifier from syslog.appName, so the same rule and the same
         // message apply as for the syslog destination.
         o.destination = TraceDestination::Journal;
         o.syslog.appName = "my app";
     },
     "syslogAppName \"my app\": not at most 48 printable ASCII characters without blanks"},
    {"UnknownFacilityOfTravellingFileModulesInTheJournal",
     [](DebugMgrOptions &o, const std::filesystem::path &)
     {
         // As with FileAndSyslog above, the module route alone makes the syslog options count,
         // here for the journal.
         o.file.moduleRoute = FileModuleRoute::Journal;
         o.syslog.facility = static_cast<SyslogFacility>(12);
     },
     "syslogFacility 12: not a syslog facility"},
    {"SyslogTlsCertWithoutItsKey",
     [](DebugMgrOptions &o, const std::filesystem::path &root)
     {
         o.destination = TraceDestination::Syslog;
         // No client.pem is created here, yet the reason expected is the missing key. The check
         // that both halves are given must therefore come before a failure to read the file could
         // be reported.
         o.syslog.tlsCertFile = (root / "client.pem").string();
     },
     "syslogTlsKeyFile \"\": a client certificate (syslogTlsCertFile) needs its key"},
    {"SyslogTlsKeyWithoutItsCert",
     [](DebugMgrOptions &o, const std::filesystem::path &root)
     {
         o.destination = TraceDestination::Syslog;
         // The mirror of the row above: the reason names the option left empty, not the one that
         // was set.
         o.syslog.tlsKeyFile = (root / "client.key").string();
     },
     "syslogTlsCertFile \"\": a client key (syslogTlsKeyFile) needs its certificate"},
};

// Adds to the common fixture what both kinds of test here need: filling the folder into expected
// reasons, and starting while standard error is captured.
class StartErrorTest : public TraceManagerTest
{
protected:
    // text with {root} replaced by the test's folder.
    std::string Placed(std::string text) const
    {
        // Searches again from the start after each replacement, so a text with several
        // placeholders is filled in completely; the DestinationFolderMissing reason has two. The
        // loop ends only because the folder's own path does not contain {root}.
        for (std::size_t at = text.find("{root}"); at != std::string::npos;
             at = text.find("{root}"))
        {
            // 6 is the length of "{root}".
            text.replace(at, 6, Root().string());
        }
        return text;
    }

    // StartManager(options), with the lines it wrote to standard error.
    bool StartCapturingWarnings(const DebugMgrOptions &options)
    {
        ::testing::internal::CaptureStderr();
        // The result is held back until the capture has been ended below. GoogleTest allows one
        // capture of standard error at a time, so returning from here directly would break the
        // next one.
        const bool started = StartManager(options);
        // Reading the captured text also ends the capture. The assignment replaces the lines of
        // any earlier start.
        warnings = ParseTraceLines(SplitLines(::testing::internal::GetCapturedStderr()));
        return started;
    }

    // What the latest StartCapturingWarnings call wrote, parsed into lines; empty if it said
    // nothing.
    std::vector<TraceLine> warnings;
};

using RefusedStartTest = WithParam<StartErrorTest, RefusedStart>;

// Checks each row from both sides: the single line a user sees on standard error, and the state a
// program reads from the stats.
TEST_P(RefusedStartTest, TheReasonIsSaidOnceAndKeptForTheCaller)
{
    DebugMgrOptions options = Options();
    // Has to run before the start, because it may create the files or links that the start is to
    // trip over.
    GetParam().change(options, Root());
    const std::string reason = Placed(GetParam().reason);

    EXPECT_FALSE(StartCapturingWarnings(options));
    // ElementsAre wants exactly this one line, so a reason said twice, or a further warning beside
    // it, fails the test too.
    EXPECT_THAT(warnings,
                ElementsAre(TraceLine{"warning", "pelmbaseutil", "cannot start: " + reason}));
    const DebugMgrStats stats = GetDebugMgrStats();
    EXPECT_FALSE(stats.initialised);
    EXPECT_EQ(stats.startError, reason);
    // A refused start must leave no destination listed, as if it had not been tried.
    EXPECT_THAT(stats.destinations, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Options, RefusedStartTest, ::testing::ValuesIn(RefusedStarts), RowName());

// Follows startError through its life: set by a refusal, cleared by the next successful start, and
// still empty after the shutdown.
TEST_F(StartErrorTest, TheReasonStaysUntilAStartSucceeds)
{
    DebugMgrOptions refused = Options();
    refused.file.maxOpenFiles = 0;
    ASSERT_FALSE(StartManager(refused));
    EXPECT_EQ(GetDebugMgrStats().startError, "maxOpenFiles 0: must be at least 1");
    // The same check again on purpose: reading the stats must not use up the reason.
    EXPECT_EQ(GetDebugMgrStats().startError, "maxOpenFiles 0: must be at least 1");

    // A good start has to succeed right after a refused one, without a shutdown between them, and
    // without repeating the old reason.
    EXPECT_TRUE(StartCapturingWarnings(Options()));
    EXPECT_THAT(warnings, IsEmpty());
    EXPECT_EQ(GetDebugMgrStats().startError, "");
    ShutdownDebugMgr();
    EXPECT_EQ(GetDebugMgrStats().startError, "");
}

// A second start returns false because a manager is running, which is not a refusal of its
// options: nothing is printed or recorded, and the first start stays in force.
TEST_F(StartErrorTest, AStartWhileRunningChangesNothingAndSaysNothing)
{
    ASSERT_TRUE(StartManager());
    DebugMgrOptions refused = Options();
    // This value would be refused with a reason if nothing were running. An empty startError below
    // therefore shows that the running manager alone decided the outcome.
    refused.file.maxOpenFiles = 0;

    EXPECT_FALSE(StartCapturingWarnings(refused));
    EXPECT_THAT(warnings, IsEmpty());
    const DebugMgrStats stats = GetDebugMgrStats();
    EXPECT_TRUE(stats.initialised);
    EXPECT_EQ(stats.startError, "");
}

} // namespace
} // namespace norv::testing

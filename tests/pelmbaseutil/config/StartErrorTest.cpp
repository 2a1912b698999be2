// Why InitDebugMgr refused to start: each reason said once on standard error,
// naming the option, its value and the system's error, and kept for the
// caller in GetDebugMgrStats().startError until the next start; and that a
// value at an option's bound starts.
#include "NamedRows.h"
#include "ScopedEnvironment.h"
#include "TraceManagerTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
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
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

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
     "file.maxOpenFiles 0: must be at least 1"},
    {"FileModeWithSetUserIdBit",
     [](DebugMgrOptions &o, const std::filesystem::path &) { o.file.mode = 04755; },
     "file.mode 04755: must be permissions from 0 to 0777"},
    {"BatchPastItsMaximum",
     [](DebugMgrOptions &o, const std::filesystem::path &)
     { o.file.batchBytes = (std::size_t{64} << 20) + 1; },
     "file.batchBytes 67108865: must be at most 64M (67108864)"},
    {"TooManyKeptFiles",
     [](DebugMgrOptions &o, const std::filesystem::path &) { o.file.maxFiles = 1001; },
     "file.maxFiles 1001: must be from 0 to 1000"},
    {"RecentLinesAboveTheBound",
     [](DebugMgrOptions &o, const std::filesystem::path &) { o.line.recentLines = 10001; },
     "line.recentLines 10001: must be from 0 to 10000"},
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
     "line.format 7: not Text or JsonLines"},
    {"UnknownTimeZone",
     [](DebugMgrOptions &o, const std::filesystem::path &)
     { o.line.timeZone = static_cast<TimeZone>(-1); },
     "line.timeZone -1: not Local or Utc"},
    {"UnknownFileModuleRoute",
     [](DebugMgrOptions &o, const std::filesystem::path &)
     { o.file.moduleRoute = static_cast<FileModuleRoute>(7); },
     "file.moduleRoute 7: not File, FileAndSyslog, Syslog, FileAndJournal or Journal"},
    {"EmptyPattern",
     [](DebugMgrOptions &o, const std::filesystem::path &) {
         // A valid pattern comes first here too, so the reason has to point at entry 1, not 0.
         o.levels.patterns = {{"Billing_*", PELM_LOG_ERROR}, {"", PELM_LOG_INFO}};
     },
     "levels.patterns[1].pattern \"\": an empty pattern matches no key"},
    {"BadSyslogTarget",
     [](DebugMgrOptions &o, const std::filesystem::path &)
     {
         o.destination = TraceDestination::Syslog;
         // The bracket that opens the IPv6 host is never closed, so the host cannot be told from
         // the port, although the scheme itself is a known one.
         o.syslog.target = "tcp:[::1:514";
     },
     "syslog.target \"tcp:[::1:514\": not unix:<path>, udp:<host>:<port>, tcp:<host>:<port>, "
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
     "syslog.target \"syslog.example.net\": not unix:<path>, udp:<host>:<port>, "
     "tcp:<host>:<port>, tls:<host>:<port>, relp:<host>:<port> or relp+tls:<host>:<port>"},
    {"LongSyslogAppName",
     [](DebugMgrOptions &o, const std::filesystem::path &)
     {
         o.destination = TraceDestination::Syslog;
         // 49 characters, one past the limit of 48. All of them are printable and none is a blank,
         // so only the length can be at fault.
         o.syslog.appName = std::string(49, 'a');
     },
     "syslog.appName \"" + std::string(49, 'a') +
         "\": not at most 48 printable ASCII characters without blanks"},
    {"SyslogAppNameWithABlank",
     [](DebugMgrOptions &o, const std::filesystem::path &)
     {
         o.destination = TraceDestination::Syslog;
         o.syslog.appName = "my app";
     },
     "syslog.appName \"my app\": not at most 48 printable ASCII characters without blanks"},
    {"UnknownSyslogFormat",
     [](DebugMgrOptions &o, const std::filesystem::path &)
     {
         o.destination = TraceDestination::Syslog;
         // The cast gives the enum a value none of its names has. With no name to print, the
         // reason shows the number.
         o.syslog.format = static_cast<SyslogFormat>(5);
     },
     "syslog.format 5: not Auto, Rfc3164Local or Rfc5424"},
    {"UnknownSyslogFacility",
     [](DebugMgrOptions &o, const std::filesystem::path &)
     {
         o.destination = TraceDestination::Syslog;
         o.syslog.facility = static_cast<SyslogFacility>(12);
     },
     "syslog.facility 12: not a syslog facility"},
    {"EmptySyslogQueue",
     [](DebugMgrOptions &o, const std::filesystem::path &)
     {
         o.destination = TraceDestination::Syslog;
         // Just below the lower bound: a queue must have room for at least one line.
         o.syslog.queueLines = 0;
     },
     "syslog.queueLines 0: must be from 1 to 1000000"},
    {"JournalIdentifierWithABlank",
     [](DebugMgrOptions &o, const std::filesystem::path &)
     {
         // The journal takes its identifier from syslog.appName, so the same rule and the same
         // message apply as for the syslog destination.
         o.destination = TraceDestination::Journal;
         o.syslog.appName = "my app";
     },
     "syslog.appName \"my app\": not at most 48 printable ASCII characters without blanks"},
    {"UnknownFacilityOfTravellingFileModulesInTheJournal",
     [](DebugMgrOptions &o, const std::filesystem::path &)
     {
         // As with FileAndSyslog above, the module route alone makes the syslog options count,
         // here for the journal.
         o.file.moduleRoute = FileModuleRoute::Journal;
         o.syslog.facility = static_cast<SyslogFacility>(12);
     },
     "syslog.facility 12: not a syslog facility"},
    {"SyslogTlsCertWithoutItsKey",
     [](DebugMgrOptions &o, const std::filesystem::path &root)
     {
         o.destination = TraceDestination::Syslog;
         // No client.pem is created here, yet the reason expected is the missing key. The check
         // that both halves are given must therefore come before a failure to read the file could
         // be reported.
         o.syslog.tlsCertFile = (root / "client.pem").string();
     },
     "syslog.tlsCertFile \"{root}/client.pem\": a client certificate needs its key, which is not "
     "set"},
    {"SyslogTlsKeyWithoutItsCert",
     [](DebugMgrOptions &o, const std::filesystem::path &root)
     {
         o.destination = TraceDestination::Syslog;
         // The mirror of the row above: the reason names the option left empty, not the one that
         // was set.
         o.syslog.tlsKeyFile = (root / "client.key").string();
     },
     "syslog.tlsKeyFile \"{root}/client.key\": a client key needs its certificate, which is not "
     "set"},
};

// Where a start's options come from besides Options(), in a row of a table.
struct OptionSources
{
    // Read with LoadDebugMgrOptionsFromEnvironment, with {root} and {60KiB}.
    std::vector<std::pair<std::string, std::string>> variables;
    // The settings file's text, with {root} and {60KiB}; none when empty.
    std::string settingsFile;
    // What the code changes after reading the variables.
    std::function<void(DebugMgrOptions &options, const std::filesystem::path &root)> change;
};

void KeepOptions(DebugMgrOptions &, const std::filesystem::path &) {}

class StartErrorTest : public TraceManagerTest
{
protected:
    // text with {root} replaced by the test's folder, {60KiB} by a name of
    // 60 KiB.
    std::string Placed(std::string text) const
    {
        const auto replace = [&text](std::string_view placeholder, const std::string &by)
        {
            for (std::size_t at = text.find(placeholder); at != std::string::npos;
                 at = text.find(placeholder))
            {
                text.replace(at, placeholder.size(), by);
            }
        };
        replace("{root}", Root().string());
        replace("{60KiB}", std::string(60 * 1024, 'd'));
        return text;
    }

    // Options() with what sources give, as a host reads them.
    DebugMgrOptions OptionsFrom(const OptionSources &sources)
    {
        for (const auto &[variable, value] : sources.variables)
        {
            environment.Set(variable, Placed(value));
        }
        DebugMgrOptions options = Options();
        EXPECT_TRUE(pelmbaseutil::LoadDebugMgrOptionsFromEnvironment(options));
        if (!sources.settingsFile.empty())
        {
            options.settingsFile = (Root() / "trace.conf").string();
            std::ofstream(options.settingsFile) << Placed(sources.settingsFile);
        }
        sources.change(options, Root());
        return options;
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

    std::vector<TraceLine> warnings;
    ScopedEnvironment environment;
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

// A refusal names the refused option as its caller gave it: in code by its
// member path, by a variable's name, by a settings-file line's file, number
// and key.
struct SpelledRefusal
{
    const char *name;
    OptionSources sources;
    // The reason, with {root} for the test's folder.
    std::string reason;
};

const char *const NotARegularFile = " \"/dev/full\": it is not a regular file";

const SpelledRefusal SpelledRefusals[] = {
    {"InCode",
     {{},
      "",
      [](DebugMgrOptions &o, const std::filesystem::path &) { o.destinationFile = "/dev/full"; }},
     std::string("destinationFile") + NotARegularFile},
    {"NestedInCode",
     {{},
      "",
      [](DebugMgrOptions &o, const std::filesystem::path &root)
      {
          o.destination = TraceDestination::Syslog;
          o.syslog.tlsKeyFile = (root / "client.key").string();
      }},
     "syslog.tlsKeyFile \"{root}/client.key\": a client key needs its certificate, which is not "
     "set"},
    {"ByAVariable",
     {{{"NORV_TRACE_DESTINATION", "file:/dev/full"}}, "", KeepOptions},
     std::string("NORV_TRACE_DESTINATION") + NotARegularFile},
    {"NestedByAVariable",
     {{{"NORV_TRACE_DESTINATION", "syslog:tcp:127.0.0.1:1"},
       {"NORV_TRACE_SYSLOG_TLS_CERT_FILE", "{root}/client.pem"}},
      "",
      KeepOptions},
     "NORV_TRACE_SYSLOG_TLS_CERT_FILE \"{root}/client.pem\": a client certificate needs its key, "
     "which is not set"},
    {"ByAVariableThenChangedInCode",
     {{{"NORV_TRACE_DESTINATION", "file:{root}/from-the-variable.log"}},
      "",
      [](DebugMgrOptions &o, const std::filesystem::path &) { o.destinationFile = "/dev/full"; }},
     std::string("destinationFile") + NotARegularFile},
    {"ByAVariableBesideASettingsFile",
     {{{"NORV_TRACE_DESTINATION", "file:/dev/full"}}, "level = error\n", KeepOptions},
     std::string("NORV_TRACE_DESTINATION") + NotARegularFile},
    {"ByASettingsFileLine",
     {{}, "# where the traces go\ndestination = file:/dev/full\n", KeepOptions},
     std::string("\"{root}/trace.conf\" line 2, destination") + NotARegularFile},
    {"ByASettingsFileLineOverAVariable",
     {{{"NORV_TRACE_DESTINATION", "file:{root}/from-the-variable.log"}},
      "destination = file:/dev/full\n",
      KeepOptions},
     std::string("\"{root}/trace.conf\" line 1, destination") + NotARegularFile},
    {"NestedByASettingsFileLine",
     {{},
      "destination = syslog:tcp:127.0.0.1:1\nsyslog_tls_cert_file = {root}/client.pem\n",
      KeepOptions},
     "\"{root}/trace.conf\" line 2, syslog_tls_cert_file \"{root}/client.pem\": a client "
     "certificate needs its key, which is not set"},
};

using SpelledRefusalTest = WithParam<StartErrorTest, SpelledRefusal>;

TEST_P(SpelledRefusalTest, NamesTheRefusedOptionAsItsCallerGaveIt)
{
    const DebugMgrOptions options = OptionsFrom(GetParam().sources);
    const std::string reason = Placed(GetParam().reason);

    EXPECT_FALSE(StartCapturingWarnings(options));
    EXPECT_THAT(warnings,
                ElementsAre(TraceLine{"warning", "pelmbaseutil", "cannot start: " + reason}));
    EXPECT_EQ(GetDebugMgrStats().startError, reason);
}

INSTANTIATE_TEST_SUITE_P(Spellings, SpelledRefusalTest, ::testing::ValuesIn(SpelledRefusals),
                         RowName());

TEST_F(StartErrorTest, AVariableIsNamedOnlyByTheFirstStartAfterItWasRead)
{
    const DebugMgrOptions options =
        OptionsFrom({{{"NORV_TRACE_DESTINATION", "file:/dev/full"}}, "", KeepOptions});
    ASSERT_FALSE(StartCapturingWarnings(options));
    ASSERT_EQ(GetDebugMgrStats().startError,
              std::string("NORV_TRACE_DESTINATION") + NotARegularFile);

    EXPECT_FALSE(StartCapturingWarnings(options));
    EXPECT_EQ(GetDebugMgrStats().startError, std::string("destinationFile") + NotARegularFile);
}

// Values of 60 KiB, in each place a start refuses or warns about them: every
// line the manager writes about itself stays within 1 KiB, cut with a mark.
struct HugeValue
{
    const char *name;
    OptionSources sources;
    // Each in what was written, with {root}.
    std::vector<std::string> shown;
};

// Whether line holds only whole UTF-8 sequences and whole escapes \xNN.
bool CutBetweenCharacters(const std::string &line)
{
    const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    for (std::size_t at = 0; at < line.size();)
    {
        const auto lead = static_cast<unsigned char>(line[at]);
        if (line.compare(at, 2, "\\x") == 0 &&
            (at + 3 >= line.size() || !isHex(line[at + 2]) || !isHex(line[at + 3])))
        {
            return false;
        }
        const std::size_t length = lead < 0x80    ? 1
                                   : lead >= 0xf0 ? 4
                                   : lead >= 0xe0 ? 3
                                   : lead >= 0xc0 ? 2
                                                  : 0;
        if (length == 0 || at + length > line.size())
        {
            return false;
        }
        for (std::size_t i = 1; i < length; ++i)
        {
            if ((static_cast<unsigned char>(line[at + i]) & 0xc0) != 0x80)
            {
                return false;
            }
        }
        at += length;
    }
    return true;
}

// A file in a folder of 60 KiB, lead then fill again and again, under the
// test's folder.
std::string HugePath(const std::filesystem::path &root, const std::string &fill,
                     const std::string &lead = "")
{
    std::string folder = lead;
    while (folder.size() < 60 * 1024)
    {
        folder += fill;
    }
    return (root / folder / "traces.log").string();
}

const HugeValue HugeValues[] = {
    {"DestinationInCode",
     {{},
      "",
      [](DebugMgrOptions &o, const std::filesystem::path &root)
      { o.destinationFile = HugePath(root, "d"); }},
     {"cannot start: destinationFile \"{root}/dddd", "\"...: cannot open the folder"}},
    {"DestinationOfControlBytesInCode",
     {{},
      "",
      [](DebugMgrOptions &o, const std::filesystem::path &root)
      { o.destinationFile = HugePath(root, "\x01"); }},
     {"cannot start: destinationFile \"{root}/\\x01\\x01"}},
    // The value is shown escaped, its first 256 bytes; the reason names the
    // folder as it is, and the cut falls between two of its characters.
    {"DestinationOfUtf8InCode",
     {{},
      "",
      [](DebugMgrOptions &o, const std::filesystem::path &root)
      { o.destinationFile = HugePath(root, "\xc3\xa9", std::string(200, 'u')); }},
     {"uuu\\xc3\\xa9\\xc3\\xa9", "\"...: cannot open the folder {root}/uuu",
      "uuu\xc3\xa9\xc3\xa9"}},
    {"DestinationVariable",
     {{{"NORV_TRACE_DESTINATION", "file:{root}/{60KiB}/traces.log"}}, "", KeepOptions},
     {"cannot start: NORV_TRACE_DESTINATION \"{root}/dddd"}},
    {"DestinationInTheSettingsFile",
     {{}, "destination = file:{root}/{60KiB}/traces.log\n", KeepOptions},
     {"cannot start: \"{root}/trace.conf\" line 1, destination \"{root}/dddd"}},
    {"SettingsFilePath",
     {{},
      "",
      [](DebugMgrOptions &o, const std::filesystem::path &root)
      { o.settingsFile = HugePath(root, "s"); }},
     {"cannot read the settings file \"{root}/ssss"}},
};

using HugeValueTest = WithParam<StartErrorTest, HugeValue>;

TEST_P(HugeValueTest, EveryLineOfTheManagerStaysWithin1KiB)
{
    const DebugMgrOptions options = OptionsFrom(GetParam().sources);
    ::testing::internal::CaptureStderr();
    StartManager(options);
    const std::string written = ::testing::internal::GetCapturedStderr();

    const std::vector<std::string> lines = SplitLines(written);
    ASSERT_THAT(lines, Not(IsEmpty()));
    for (const std::string &line : lines)
    {
        EXPECT_LE(line.size(), 1024U) << line.substr(0, 200);
        EXPECT_THAT(line, HasSubstr("...")) << "no mark of a cut";
        EXPECT_TRUE(CutBetweenCharacters(line)) << line.substr(line.size() - 40);
    }
    for (const std::string &shown : GetParam().shown)
    {
        EXPECT_THAT(written, HasSubstr(Placed(shown)));
    }
    EXPECT_LE(GetDebugMgrStats().startError.size(), 1024U);
}

INSTANTIATE_TEST_SUITE_P(Values, HugeValueTest, ::testing::ValuesIn(HugeValues), RowName());

// Each bound a start holds an option to is a value it takes.
struct BoundStart
{
    const char *name;
    std::function<void(DebugMgrOptions &options)> change;
};

const BoundStart BoundStarts[] = {
    {"KeptFilesAtTheirBound",
     [](DebugMgrOptions &o)
     {
         o.file.maxFileBytes = 1 << 20;
         o.file.maxFiles = 1000;
     }},
    {"RecentLinesAtTheirBound", [](DebugMgrOptions &o) { o.line.recentLines = 10000; }},
    {"RateLimitBurstAtItsBound",
     [](DebugMgrOptions &o) {
         o.rateLimit = {{"", 1000000, std::chrono::seconds(1)}};
     }},
    {"RateLimitIntervalAtItsBound",
     [](DebugMgrOptions &o) {
         o.rateLimit = {{"", 5, std::chrono::hours(24)}};
     }},
    {"RateLimitIntervalAtItsLeast",
     [](DebugMgrOptions &o) {
         o.rateLimit = {{"", 5, std::chrono::milliseconds(1)}};
     }},
};

using BoundStartTest = WithParam<StartErrorTest, BoundStart>;

TEST_P(BoundStartTest, StartsWithoutAWordAndWrites)
{
    DebugMgrOptions options = Options();
    GetParam().change(options);

    ASSERT_TRUE(StartCapturingWarnings(options)) << GetDebugMgrStats().startError;
    EXPECT_THAT(warnings, IsEmpty());
    EXPECT_EQ(GetDebugMgrStats().startError, "");
    EXPECT_TRUE(Trace("Sender", PELM_LOG_INFO, "started"));
    EXPECT_THAT(DefaultLines(), ElementsAre(HasText("started")));
}

INSTANTIATE_TEST_SUITE_P(Bounds, BoundStartTest, ::testing::ValuesIn(BoundStarts), RowName());

TEST_F(StartErrorTest, TheReasonStaysUntilAStartSucceeds)
{
    DebugMgrOptions refused = Options();
    refused.file.maxOpenFiles = 0;
    ASSERT_FALSE(StartManager(refused));
    EXPECT_EQ(GetDebugMgrStats().startError, "file.maxOpenFiles 0: must be at least 1");
    EXPECT_EQ(GetDebugMgrStats().startError, "file.maxOpenFiles 0: must be at least 1");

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

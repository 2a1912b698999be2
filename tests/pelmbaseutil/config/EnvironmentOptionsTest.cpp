// LoadDebugMgrOptionsFromEnvironment: every variable with the values it takes,
// each kind of bad value (ignored whole, with one warning line naming it),
// and that InitDebugMgr itself reads no variable.
#include "BoundedWarnings.h"
#include "NamedRows.h"
#include "ScopedEnvironment.h"
#include "TraceManagerTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace norv::testing
{
namespace
{

using pelmbaseutil::LoadDebugMgrOptionsFromEnvironment;
using pelmbaseutil::TraceLevelPattern;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Every field of options, to compare whole option sets.
std::string OptionsText(const DebugMgrOptions &options)
{
    std::ostringstream text;
    // The enumerations are cast to int so that they print as plain numbers.
    text << "destination " << static_cast<int>(options.destination) << " file \""
         << options.destinationFile << "\" folder \"" << options.file.folder << "\" minimum "
         << options.levels.minimum << " patterns";
    for (const TraceLevelPattern &pattern : options.levels.patterns)
    {
        text << " \"" << pattern.pattern << "\"=" << pattern.level;
    }
    // The mode prints in octal, so 0600 shows as 600. Without the switch back to decimal the later
    // numbers would stay octal, and a batch of 4096 would show as 10000.
    text << " mode " << std::oct << options.file.mode << std::dec << " batch "
         << options.file.batchBytes << " open " << options.file.maxOpenFiles << " size "
         << options.file.maxFileBytes << " files " << options.file.maxFiles << " settings \""
         << options.settingsFile << "\" format " << static_cast<int>(options.line.format)
         << " zone " << static_cast<int>(options.line.timeZone) << " microseconds "
         << options.line.timeMicroseconds << " offset " << options.line.timeOffset << " recent "
         << options.line.recentLines << " syslog \"" << options.syslog.target << "\" facility "
         << static_cast<int>(options.syslog.facility) << " app \"" << options.syslog.appName
         << "\" syslog format " << static_cast<int>(options.syslog.format) << " queue "
         << options.syslog.queueLines << " route " << static_cast<int>(options.file.moduleRoute);
    return text.str();
}

// A host's defaults that differ from DebugMgrOptions' own, so that every
// change shows.
DebugMgrOptions HostDefaults()
{
    DebugMgrOptions options;
    options.destination = TraceDestination::File;
    options.destinationFile = "/var/log/host/host.log";
    options.file.folder = "/var/log/host";
    options.levels.minimum = PELM_LOG_WARNING;
    // One pattern is already present, so the tests can tell whether patterns from the environment
    // are added behind the host's or replace them.
    options.levels.patterns = {{"Host_*", PELM_LOG_ERROR}};
    options.file.mode = 0600;
    options.file.batchBytes = 4096;
    options.file.maxOpenFiles = 8;
    options.file.maxFileBytes = 1 << 20;
    options.file.maxFiles = 3;
    options.line.timeMicroseconds = true;
    options.syslog.target = "unix:/run/host/log";
    options.syslog.facility = pelmbaseutil::SyslogFacility::Daemon;
    options.syslog.appName = "host";
    options.syslog.format = pelmbaseutil::SyslogFormat::Rfc3164Local;
    options.syslog.queueLines = 500;
    return options;
}

// A test first sets variables through environment and then calls Load, which reads them at that
// moment. The members allUsed and warnings describe the latest Load, so checks on them must come
// after it.
class EnvironmentOptionsTest : public TraceManagerTest
{
protected:
    // Loads the environment over HostDefaults(); keeps what Load returned
    // and the lines it wrote to standard error.
    DebugMgrOptions Load()
    {
        // Every call starts from a new set of host defaults, so nothing carries over from an
        // earlier Load.
        DebugMgrOptions options = HostDefaults();
        ::testing::internal::CaptureStderr();
        allUsed = LoadDebugMgrOptionsFromEnvironment(options);
        // Fetching the text also ends the capture begun above. Each line is parsed as a trace
        // line, so a warning in another shape is recorded as a test failure.
        warnings = ParseTraceLines(SplitLines(::testing::internal::GetCapturedStderr()));
        return options;
    }

    ScopedEnvironment environment;
    // Starts as false, so a test that expects true but never calls Load fails.
    bool allUsed = false;
    std::vector<TraceLine> warnings;
};

// One accepted value of one variable, with the change it should make to the host's options.
struct GoodValue
{
    const char *name;
    const char *variable;
    const char *value;
    // Applied to a separate copy of the host's defaults to build the expected options; the loaded
    // options never pass through it.
    std::function<void(DebugMgrOptions &)> change;
};

// The "file:" rows change only the path because the host's destination is File already. Size units
// are powers of 1024 in either case: 64K is 65536, 16k is 16384 and 2g is 2 << 30. Zero is a good
// value for the batch size, the file size and the number of files, but not for the open files,
// whose smallest row is 1.
const GoodValue GoodValues[] = {
    {"DestinationStderr", "NORV_TRACE_DESTINATION", "stderr",
     [](DebugMgrOptions &o) { o.destination = TraceDestination::StandardError; }},
    {"DestinationStdout", "NORV_TRACE_DESTINATION", "stdout",
     [](DebugMgrOptions &o) { o.destination = TraceDestination::StandardOutput; }},
    {"DestinationDiscard", "NORV_TRACE_DESTINATION", "discard",
     [](DebugMgrOptions &o) { o.destination = TraceDestination::Discard; }},
    {"DestinationFile", "NORV_TRACE_DESTINATION", "file:/srv/billing/billing.log",
     [](DebugMgrOptions &o) { o.destinationFile = "/srv/billing/billing.log"; }},
    {"DestinationFileWithBlanksAndColons", "NORV_TRACE_DESTINATION", "file:logs/a b:c.log",
     [](DebugMgrOptions &o) { o.destinationFile = "logs/a b:c.log"; }},
    {"Folder", "NORV_TRACE_FOLDER", "/srv/billing",
     [](DebugMgrOptions &o) { o.file.folder = "/srv/billing"; }},
    {"LevelAlone", "NORV_TRACE_LEVEL", "error",
     [](DebugMgrOptions &o) { o.levels.minimum = PELM_LOG_ERROR; }},
    {"LevelStarIsTheGlobalMinimum", "NORV_TRACE_LEVEL", "*=info",
     [](DebugMgrOptions &o) { o.levels.minimum = PELM_LOG_INFO; }},
    {"LevelAndPatterns", "NORV_TRACE_LEVEL", "info,Billing_*=warning,Billing_Invoices=error",
     [](DebugMgrOptions &o)
     {
         // The item without "=" sets the global minimum. The two others are appended in the order
         // given, so the list becomes Host_*, Billing_*, Billing_Invoices.
         o.levels.minimum = PELM_LOG_INFO;
         o.levels.patterns.push_back({"Billing_*", PELM_LOG_WARNING});
         o.levels.patterns.push_back({"Billing_Invoices", PELM_LOG_ERROR});
     }},
    {"PatternsWithoutALevelKeepTheMinimum", "NORV_TRACE_LEVEL", "*_Audit=info",
     [](DebugMgrOptions &o) {
         // No item stands alone here, so the minimum keeps the host's warning level and just the
         // pattern is added.
         o.levels.patterns.push_back({"*_Audit", PELM_LOG_INFO});
     }},
    {"BlanksAroundPartsAreIgnored", "NORV_TRACE_LEVEL", " error , Night Batch_* = info ",
     [](DebugMgrOptions &o)
     {
         // Blanks next to the comma and the equals sign go, while the one inside "Night Batch_*"
         // belongs to the pattern and stays.
         o.levels.minimum = PELM_LOG_ERROR;
         o.levels.patterns.push_back({"Night Batch_*", PELM_LOG_INFO});
     }},
    {"FileModeWithALeadingZero", "NORV_TRACE_FILE_MODE", "0644",
     [](DebugMgrOptions &o) { o.file.mode = 0644; }},
    {"FileModeWithoutALeadingZero", "NORV_TRACE_FILE_MODE", "640",
     [](DebugMgrOptions &o) { o.file.mode = 0640; }},
    {"FileModeNone", "NORV_TRACE_FILE_MODE", "0", [](DebugMgrOptions &o) { o.file.mode = 0; }},
    {"BatchBytes", "NORV_TRACE_BATCH_BYTES", "65536",
     [](DebugMgrOptions &o) { o.file.batchBytes = 65536; }},
    {"BatchBytesInKiB", "NORV_TRACE_BATCH_BYTES", "64K",
     [](DebugMgrOptions &o) { o.file.batchBytes = 64 * 1024; }},
    {"BatchBytesInKiBLowerCase", "NORV_TRACE_BATCH_BYTES", "16k",
     [](DebugMgrOptions &o) { o.file.batchBytes = 16 * 1024; }},
    {"BatchBytesAtMost", "NORV_TRACE_BATCH_BYTES", "64M",
     [](DebugMgrOptions &o) { o.file.batchBytes = 64 << 20; }},
    {"BatchBytesNone", "NORV_TRACE_BATCH_BYTES", "0",
     [](DebugMgrOptions &o) { o.file.batchBytes = 0; }},
    {"BatchBufferMemory", "NORV_TRACE_BATCH_BUFFER", "memory",
     [](DebugMgrOptions &o) { o.file.batchBuffer = pelmbaseutil::BatchBufferKind::Memory; }},
    {"BatchBufferMapped", "NORV_TRACE_BATCH_BUFFER", "mapped",
     [](DebugMgrOptions &o) { o.file.batchBuffer = pelmbaseutil::BatchBufferKind::Mapped; }},
    {"MaxOpenFiles", "NORV_TRACE_MAX_OPEN_FILES", "1",
     [](DebugMgrOptions &o) { o.file.maxOpenFiles = 1; }},
    {"MaxFileBytesInMiB", "NORV_TRACE_MAX_FILE_BYTES", "100M",
     [](DebugMgrOptions &o) { o.file.maxFileBytes = 100 << 20; }},
    {"MaxFileBytesInGiB", "NORV_TRACE_MAX_FILE_BYTES", "2g",
     [](DebugMgrOptions &o) { o.file.maxFileBytes = std::uint64_t{2} << 30; }},
    {"MaxFileBytesNone", "NORV_TRACE_MAX_FILE_BYTES", "0",
     [](DebugMgrOptions &o) { o.file.maxFileBytes = 0; }},
    {"MaxFilesNone", "NORV_TRACE_MAX_FILES", "0", [](DebugMgrOptions &o) { o.file.maxFiles = 0; }},
    {"MaxFilesAtMost", "NORV_TRACE_MAX_FILES", "1000",
     [](DebugMgrOptions &o) { o.file.maxFiles = 1000; }},
    {"DestinationSyslogKeepsTheTarget", "NORV_TRACE_DESTINATION", "syslog",
     [](DebugMgrOptions &o) { o.destination = TraceDestination::Syslog; }},
    {"DestinationSyslogWithATarget", "NORV_TRACE_DESTINATION", "syslog:tcp:[::1]:6514",
     [](DebugMgrOptions &o)
     {
         // Everything after the first colon is the target, including its own colons and brackets.
         // One variable thus sets two options.
         o.destination = TraceDestination::Syslog;
         o.syslog.target = "tcp:[::1]:6514";
     }},
    {"FormatJson", "NORV_TRACE_FORMAT", "json",
     [](DebugMgrOptions &o) { o.line.format = pelmbaseutil::LineFormat::JsonLines; }},
    {"FormatText", "NORV_TRACE_FORMAT", "text",
     [](DebugMgrOptions &o) { o.line.format = pelmbaseutil::LineFormat::Text; }},
    {"TimeUtc", "NORV_TRACE_TIME", "utc",
     [](DebugMgrOptions &o) { o.line.timeZone = pelmbaseutil::TimeZone::Utc; }},
    {"TimeLocal", "NORV_TRACE_TIME", "local",
     [](DebugMgrOptions &o) { o.line.timeZone = pelmbaseutil::TimeZone::Local; }},
    {"MicrosecondsOff", "NORV_TRACE_TIME_MICROSECONDS", "false",
     [](DebugMgrOptions &o) { o.line.timeMicroseconds = false; }},
    {"MicrosecondsOffAsNo", "NORV_TRACE_TIME_MICROSECONDS", "no",
     [](DebugMgrOptions &o) { o.line.timeMicroseconds = false; }},
    {"OffsetOn", "NORV_TRACE_TIME_OFFSET", "true",
     [](DebugMgrOptions &o) { o.line.timeOffset = true; }},
    {"OffsetOnAsOne", "NORV_TRACE_TIME_OFFSET", "1",
     [](DebugMgrOptions &o) { o.line.timeOffset = true; }},
    {"CrashReportOn", "NORV_TRACE_CRASH_REPORT", "on",
     [](DebugMgrOptions &o) { o.crashReport = true; }},
    {"RecentLinesAtMost", "NORV_TRACE_RECENT_LINES", "10000",
     [](DebugMgrOptions &o) { o.line.recentLines = 10000; }},
    {"SyslogTargetUnix", "NORV_TRACE_SYSLOG_TARGET", "unix:/dev/log",
     [](DebugMgrOptions &o) { o.syslog.target = "unix:/dev/log"; }},
    {"SyslogTargetUdp", "NORV_TRACE_SYSLOG_TARGET", "udp:logs.example.net:514",
     [](DebugMgrOptions &o) { o.syslog.target = "udp:logs.example.net:514"; }},
    {"SyslogFacility", "NORV_TRACE_SYSLOG_FACILITY", "local7",
     [](DebugMgrOptions &o) { o.syslog.facility = pelmbaseutil::SyslogFacility::Local7; }},
    {"SyslogAppName", "NORV_TRACE_SYSLOG_APP_NAME", "billing-api",
     [](DebugMgrOptions &o) { o.syslog.appName = "billing-api"; }},
    {"SyslogFormatAuto", "NORV_TRACE_SYSLOG_FORMAT", "auto",
     [](DebugMgrOptions &o) { o.syslog.format = pelmbaseutil::SyslogFormat::Auto; }},
    {"SyslogFormatLocal", "NORV_TRACE_SYSLOG_FORMAT", "local",
     [](DebugMgrOptions &o) { o.syslog.format = pelmbaseutil::SyslogFormat::Rfc3164Local; }},
    {"SyslogFormatRfc5424", "NORV_TRACE_SYSLOG_FORMAT", "rfc5424",
     [](DebugMgrOptions &o) { o.syslog.format = pelmbaseutil::SyslogFormat::Rfc5424; }},
    {"SyslogQueueLines", "NORV_TRACE_SYSLOG_QUEUE_LINES", "1000000",
     [](DebugMgrOptions &o) { o.syslog.queueLines = 1000000; }},
    {"SyslogTlsCaFile", "NORV_TRACE_SYSLOG_TLS_CA_FILE", "/etc/billing/logs-ca.pem",
     [](DebugMgrOptions &o) { o.syslog.tlsCaFile = "/etc/billing/logs-ca.pem"; }},
    {"SyslogTlsPeerName", "NORV_TRACE_SYSLOG_TLS_PEER_NAME", "logs.example.net",
     [](DebugMgrOptions &o) { o.syslog.tlsPeerName = "logs.example.net"; }},
    {"SyslogTlsCertFile", "NORV_TRACE_SYSLOG_TLS_CERT_FILE", "/etc/billing/client.pem",
     [](DebugMgrOptions &o) { o.syslog.tlsCertFile = "/etc/billing/client.pem"; }},
    {"SyslogTlsKeyFile", "NORV_TRACE_SYSLOG_TLS_KEY_FILE", "/etc/billing/client.key",
     [](DebugMgrOptions &o) { o.syslog.tlsKeyFile = "/etc/billing/client.key"; }},
    {"RouteFileAndSyslog", "NORV_TRACE_FILE_MODULE_ROUTE", "file+syslog",
     [](DebugMgrOptions &o) { o.file.moduleRoute = pelmbaseutil::FileModuleRoute::FileAndSyslog; }},
    {"RouteSyslog", "NORV_TRACE_FILE_MODULE_ROUTE", "syslog",
     [](DebugMgrOptions &o) { o.file.moduleRoute = pelmbaseutil::FileModuleRoute::Syslog; }},
    {"SettingsFile", "NORV_TRACE_CONFIG", "/etc/billing/trace.conf",
     [](DebugMgrOptions &o) { o.settingsFile = "/etc/billing/trace.conf"; }},
};

using GoodValueTest = WithParam<EnvironmentOptionsTest, GoodValue>;

TEST_P(GoodValueTest, SetsItsOptionAndNothingElse)
{
    environment.Set(GetParam().variable, GetParam().value);
    DebugMgrOptions expected = HostDefaults();
    // The row's change is made to a second copy of the same defaults, so the comparison covers the
    // untouched options in the text as well as the changed one.
    GetParam().change(expected);

    // Load runs inside this comparison and fills allUsed and warnings, so the two checks after it
    // depend on this order.
    EXPECT_EQ(OptionsText(Load()), OptionsText(expected));
    EXPECT_TRUE(allUsed);
    EXPECT_THAT(warnings, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Variables, GoodValueTest, ::testing::ValuesIn(GoodValues), RowName());

// One value that has to be refused. It needs no expected change, because the options must come out
// equal to the host's defaults.
struct BadValue
{
    const char *name;
    const char *variable;
    const char *value;
};

// Several rows sit just past a limit. 18446744073709551616 is 2^64, one more than 64 bits hold.
// 17179869184G is 2^34 times 2^30, so the number fits and only the multiplication by the unit
// overflows. 65M, 1001, 10001 and 1000001 are each one above the largest accepted value. 0800
// holds a digit that octal lacks, and 1000 read as octal exceeds 0777. The long application name
// has 49 characters, where RFC 5424 allows 48.
const BadValue BadValues[] = {
    {"UnknownDestination", "NORV_TRACE_DESTINATION", "journal"},
    {"DestinationInUpperCase", "NORV_TRACE_DESTINATION", "STDERR"},
    {"DestinationWithATrailingBlank", "NORV_TRACE_DESTINATION", "stderr "},
    {"FileWithoutAPath", "NORV_TRACE_DESTINATION", "file:"},
    {"FileWithoutTheColon", "NORV_TRACE_DESTINATION", "file"},
    {"UnknownLevel", "NORV_TRACE_LEVEL", "verbose"},
    {"LevelInUpperCase", "NORV_TRACE_LEVEL", "WARNING"},
    {"TrailingComma", "NORV_TRACE_LEVEL", "warning,"},
    {"LeadingComma", "NORV_TRACE_LEVEL", ",warning"},
    {"PatternWithoutALevel", "NORV_TRACE_LEVEL", "warning,Billing_*="},
    {"LevelWithoutAPattern", "NORV_TRACE_LEVEL", "warning,=info"},
    // The global part is good; the variable is still ignored whole.
    {"OneBadPatternLevel", "NORV_TRACE_LEVEL", "error,Billing_*=loud"},
    {"EmptyItem", "NORV_TRACE_LEVEL", "warning,,Billing_*=info"},
    {"FileModeNotOctal", "NORV_TRACE_FILE_MODE", "0800"},
    {"FileModeTooLarge", "NORV_TRACE_FILE_MODE", "1000"},
    {"FileModeSymbolic", "NORV_TRACE_FILE_MODE", "rw-r-----"},
    {"FileModeHexadecimal", "NORV_TRACE_FILE_MODE", "0x1a4"},
    {"BatchBytesWithAUnitWord", "NORV_TRACE_BATCH_BYTES", "64KB"},
    {"BatchBytesNegative", "NORV_TRACE_BATCH_BYTES", "-1"},
    {"BatchBytesFraction", "NORV_TRACE_BATCH_BYTES", "1.5M"},
    {"BatchBytesUnitAlone", "NORV_TRACE_BATCH_BYTES", "K"},
    {"BatchBytesAboveTheBound", "NORV_TRACE_BATCH_BYTES", "65M"},
    {"BatchBufferUnknown", "NORV_TRACE_BATCH_BUFFER", "disk"},
    {"MaxOpenFilesZero", "NORV_TRACE_MAX_OPEN_FILES", "0"},
    {"MaxOpenFilesZeros", "NORV_TRACE_MAX_OPEN_FILES", "000"},
    {"MaxOpenFilesInWords", "NORV_TRACE_MAX_OPEN_FILES", "ten"},
    {"MaxOpenFilesWithASign", "NORV_TRACE_MAX_OPEN_FILES", "+5"},
    {"MaxOpenFilesWithALeadingBlank", "NORV_TRACE_MAX_OPEN_FILES", " 5"},
    {"MaxFileBytesOverflowing", "NORV_TRACE_MAX_FILE_BYTES", "18446744073709551616"},
    {"MaxFileBytesOverflowingWithAUnit", "NORV_TRACE_MAX_FILE_BYTES", "17179869184G"},
    {"MaxFileBytesInTiB", "NORV_TRACE_MAX_FILE_BYTES", "1T"},
    {"MaxFilesAboveTheBound", "NORV_TRACE_MAX_FILES", "1001"},
    {"MaxFilesNegative", "NORV_TRACE_MAX_FILES", "-1"},
    {"RecentLinesAboveTheBound", "NORV_TRACE_RECENT_LINES", "10001"},
    // A target InitDebugMgr would refuse: neither the destination nor the
    // target changes.
    {"SyslogDestinationWithABadTarget", "NORV_TRACE_DESTINATION", "syslog:tcp:logs:99999"},
    {"SyslogDestinationWithoutATarget", "NORV_TRACE_DESTINATION", "syslog:"},
    {"UnknownFormat", "NORV_TRACE_FORMAT", "xml"},
    {"FormatByItsOptionName", "NORV_TRACE_FORMAT", "JsonLines"},
    {"UnknownTimeZone", "NORV_TRACE_TIME", "Europe/Paris"},
    {"SwitchInWords", "NORV_TRACE_TIME_OFFSET", "maybe"},
    {"SwitchInUpperCase", "NORV_TRACE_TIME_MICROSECONDS", "TRUE"},
    {"SyslogTargetWithoutATransport", "NORV_TRACE_SYSLOG_TARGET", "logs.example.net:514"},
    {"SyslogTargetWithAnEmptyPath", "NORV_TRACE_SYSLOG_TARGET", "unix:"},
    {"SyslogTargetWithoutAPort", "NORV_TRACE_SYSLOG_TARGET", "udp:logs.example.net"},
    {"UnknownFacility", "NORV_TRACE_SYSLOG_FACILITY", "local8"},
    {"FacilityByNumber", "NORV_TRACE_SYSLOG_FACILITY", "16"},
    {"AppNameWithABlank", "NORV_TRACE_SYSLOG_APP_NAME", "billing api"},
    {"AppNameTooLong", "NORV_TRACE_SYSLOG_APP_NAME",
     "a-name-of-forty-nine-characters-which-is-one-too-"},
    {"AppNameNotAscii", "NORV_TRACE_SYSLOG_APP_NAME", "caf\xc3\xa9"},
    {"SyslogFormatByItsOptionName", "NORV_TRACE_SYSLOG_FORMAT", "Rfc3164Local"},
    {"SyslogFormatInUpperCase", "NORV_TRACE_SYSLOG_FORMAT", "RFC5424"},
    {"QueueLinesZero", "NORV_TRACE_SYSLOG_QUEUE_LINES", "0"},
    {"QueueLinesAboveTheBound", "NORV_TRACE_SYSLOG_QUEUE_LINES", "1000001"},
    {"UnknownRoute", "NORV_TRACE_FILE_MODULE_ROUTE", "both"},
};

using BadValueTest = WithParam<EnvironmentOptionsTest, BadValue>;

TEST_P(BadValueTest, IsIgnoredWholeWithOneWarningNamingItsValueAndWhatWasExpected)
{
    environment.Set(GetParam().variable, GetParam().value);

    // Comparing with the unchanged defaults also catches a value that was used in part. For
    // "error,Billing_*=loud" the minimum must still be the host's warning, not error.
    EXPECT_EQ(OptionsText(Load()), OptionsText(HostDefaults()));
    EXPECT_FALSE(allUsed);
    // ASSERT rather than EXPECT, because the lines below read warnings[0], which does not exist in
    // an empty vector.
    ASSERT_THAT(warnings, SizeIs(1));
    EXPECT_EQ(warnings[0].level, "warning");
    EXPECT_EQ(warnings[0].sender, "pelmbaseutil");
    // The equals sign after the name tells this message from the one for an unknown variable,
    // which quotes the name and shows no value.
    EXPECT_THAT(warnings[0].text,
                AllOf(HasSubstr(std::string("ignoring ") + GetParam().variable + "="),
                      HasSubstr(": expected ")));
}

INSTANTIATE_TEST_SUITE_P(Variables, BadValueTest, ::testing::ValuesIn(BadValues), RowName());

TEST_F(EnvironmentOptionsTest, WarningQuotesTheValueAndSaysWhatWasExpected)
{
    environment.Set("NORV_TRACE_MAX_FILES", "ten");
    // The returned options are not needed here; the call is made for the warnings it stores.
    Load();
    EXPECT_THAT(warnings, ElementsAre(HasText("ignoring NORV_TRACE_MAX_FILES=\"ten\": expected a "
                                              "whole number from 0 to 1000")));
}

TEST_F(EnvironmentOptionsTest, ControlBytesOfAValueCannotForgeALine)
{
    // After the line feed the value looks like a complete trace line. Written as it is, it would
    // be read back as a second entry, with level error and sender Billing.
    environment.Set("NORV_TRACE_LEVEL", "x\n2026-01-01 00:00:00.000 [error] [Billing] forged");
    Load();
    // The cut counts the value's own bytes, not the escaped characters: x and the line feed are 2,
    // the date, time and the blanks after them bring it to 26, and "[error" makes 32. The closing
    // bracket is the first byte left out.
    ASSERT_THAT(warnings, SizeIs(1));
    // Escaped, and cut after 32 bytes.
    EXPECT_THAT(warnings[0].text, HasSubstr("\"x\\x0a2026-01-01 00:00:00.000 [error\"..."));
}

// Variables that a careless or hostile hand set; what the warnings show of
// each.
struct HostileVariables
{
    const char *name;
    // Names paired with values; all of them are set before the options are loaded once.
    std::vector<std::pair<std::string, std::string>> variables;
    // The rows list first the texts the warnings should contain, then the texts that must not
    // appear in them.
    WarningsExpected expected;
};

// Defined ahead of the table below, which copies it and takes a part of it. Objects in one source
// file are initialised in the order of their definitions, so moving it below the table would have
// the table read a string not yet constructed.
const std::string Base64Secret = "MIIOgYLFVLYMIowuvnhX2g8CGJYRJSYKWJygxbHgMvRNEpFPOLB2UCSFo0Lx8cPt";

std::vector<std::pair<std::string, std::string>> ManyUnknownVariables(int count)
{
    std::vector<std::pair<std::string, std::string>> variables;
    for (int i = 0; i < count; ++i)
    {
        // The running number makes each name a variable of its own; a repeated name would just
        // overwrite the earlier value. A count of 100 gives the suffixes 0 to 99.
        variables.emplace_back("NORV_TRACE_UNKNOWN_" + std::to_string(i), "x");
    }
    return variables;
}

// The rows pin the limits from both sides. A value shows 32 bytes, so 32 letters x must appear and
// 33 must not. A name shows 64 bytes: the 11 of NORV_TRACE_ and 53 letters N, so 54 must not
// appear. Of 100 unknown variables, 5 are reported one by one and the other 95 in a single closing
// line. An unknown variable is reported by name without its value, and the search for the first 8
// characters of the secret would catch even a shortened quote.
const HostileVariables HostileVariableCases[] = {
    {"HugeValue",
     {{"NORV_TRACE_MAX_FILES", std::string(1 << 20, 'x')}},
     {{"ignoring NORV_TRACE_MAX_FILES=\"" + std::string(32, 'x') + "\"...: expected"},
      {std::string(33, 'x')}}},
    {"SecretInAnUnknownVariable",
     {{"NORV_TRACE_PRIVATE_KEY", Base64Secret}},
     {{"ignoring \"NORV_TRACE_PRIVATE_KEY\": no such setting"}, {Base64Secret.substr(0, 8)}}},
    {"ControlBytesInAValue",
     {{"NORV_TRACE_LEVEL", "\x1b]0;owned\x07"}},
     {{"ignoring NORV_TRACE_LEVEL=\"\\x1b]0;owned\\x07\""}, {}}},
    {"ControlBytesInAName",
     {{"NORV_TRACE_\x1b[2J", "x"}},
     {{"ignoring \"NORV_TRACE_\\x1b[2J\": no such setting"}, {}}},
    {"HugeName",
     {{"NORV_TRACE_" + std::string(1 << 20, 'N'), "x"}},
     {{"ignoring \"NORV_TRACE_" + std::string(53, 'N') + "\"...: no such setting"},
      {std::string(54, 'N')}}},
    {"ManyUnknownVariables",
     ManyUnknownVariables(100),
     {{"95 more warnings about the NORV_TRACE_ variables not written"}, {}}},
};

using HostileVariablesTest = WithParam<EnvironmentOptionsTest, HostileVariables>;

TEST_P(HostileVariablesTest, WarningsAreFewShortAndShowNoSecret)
{
    for (const auto &[name, value] : GetParam().variables)
    {
        environment.Set(name, value);
    }
    // Load is not used because the check needs the raw error output, not parsed lines. The members
    // allUsed and warnings therefore stay untouched in this test.
    DebugMgrOptions options = HostDefaults();
    ::testing::internal::CaptureStderr();
    // EXPECT lets the test go on after a failure, so the capture is still ended by the next line.
    EXPECT_FALSE(LoadDebugMgrOptionsFromEnvironment(options));
    ExpectBoundedWarnings(::testing::internal::GetCapturedStderr(), GetParam().expected);
    // However large or odd the variables are, the host's options must come through unchanged.
    EXPECT_EQ(OptionsText(options), OptionsText(HostDefaults()));
}

INSTANTIATE_TEST_SUITE_P(Variables, HostileVariablesTest, ::testing::ValuesIn(HostileVariableCases),
                         RowName());

TEST_F(EnvironmentOptionsTest, AnEmptyValueCountsAsUnset)
{
    // An empty value is not a bad value: it brings no warning and leaves the result true. The
    // host's folder and level must stay, rather than be replaced by empty ones.
    environment.Set("NORV_TRACE_LEVEL", "");
    environment.Set("NORV_TRACE_FOLDER", "");
    environment.Set("NORV_TRACE_CONFIG", "");

    EXPECT_EQ(OptionsText(Load()), OptionsText(HostDefaults()));
    EXPECT_TRUE(allUsed);
    EXPECT_THAT(warnings, IsEmpty());
}

TEST_F(EnvironmentOptionsTest, AnUnknownVariableIsNamedInAWarning)
{
    // One letter more than a real name, as a typing slip would give. Its value would be good for
    // NORV_TRACE_LEVEL, but it must not be applied.
    environment.Set("NORV_TRACE_LEVELS", "info");

    EXPECT_EQ(OptionsText(Load()), OptionsText(HostDefaults()));
    EXPECT_FALSE(allUsed);
    // The comma in the second text matters. The misspelt name itself contains NORV_TRACE_LEVEL,
    // but an S follows there, so only a list of the known names can match.
    EXPECT_THAT(warnings, ElementsAre(::testing::Field(
                              &TraceLine::text, AllOf(HasSubstr("ignoring \"NORV_TRACE_LEVELS\""),
                                                      HasSubstr("NORV_TRACE_LEVEL,")))));
}

TEST_F(EnvironmentOptionsTest, BadVariablesDoNotStopTheGoodOnes)
{
    // Two good variables and two bad ones are loaded together. The bad ones cost only their own
    // settings, with one warning each, while the result is false for the load as a whole.
    environment.Set("NORV_TRACE_DESTINATION", "stdout");
    environment.Set("NORV_TRACE_LEVEL", "loud");
    environment.Set("NORV_TRACE_MAX_FILES", "lots");
    environment.Set("NORV_TRACE_FOLDER", "/srv/traces");
    DebugMgrOptions expected = HostDefaults();
    expected.destination = TraceDestination::StandardOutput;
    expected.file.folder = "/srv/traces";

    EXPECT_EQ(OptionsText(Load()), OptionsText(expected));
    EXPECT_FALSE(allUsed);
    EXPECT_THAT(warnings, SizeIs(2));
}

TEST_F(EnvironmentOptionsTest, InitDebugMgrReadsNoVariable)
{
    const std::filesystem::path elsewhere = Root() / "from-the-environment.log";
    // Both variables would show if they were read: the first would send the line to another file,
    // and the second would drop it, as info is below error.
    environment.Set("NORV_TRACE_DESTINATION", "file:" + elsewhere.string());
    environment.Set("NORV_TRACE_LEVEL", "error");
    // Started with the fixture's own options, without a call to
    // LoadDebugMgrOptionsFromEnvironment, which is the step that would bring the variables in.
    ASSERT_TRUE(StartManager());

    EXPECT_TRUE(Trace("Sender", PELM_LOG_INFO, "by the host's options"));
    EXPECT_THAT(DefaultLines(), ElementsAre(HasText("by the host's options")));
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
}

TEST_F(EnvironmentOptionsTest, TheLoadedOptionsStartTheManager)
{
    environment.Set("NORV_TRACE_DESTINATION", "file:" + DefaultFile().string());
    environment.Set("NORV_TRACE_FOLDER", ModulesFolder().string());
    // The pattern begins with the same UniqueKey prefix as the key registered below, so the two
    // match.
    environment.Set("NORV_TRACE_LEVEL", "error," + UniqueKey("") + "Billing_*=info");
    // Plain defaults instead of HostDefaults(), whose paths under /var/log and syslog settings are
    // not meant for a manager that really starts.
    DebugMgrOptions options;
    ASSERT_TRUE(LoadDebugMgrOptionsFromEnvironment(options));
    ASSERT_TRUE(StartManager(options));

    const std::bitset<32> flags;
    // The key matches the Billing_* pattern, which lowers the minimum for this submodule from
    // error to info.
    Manager().RegSubModuleInfo(UniqueKey("") + "Billing_Invoices", flags, flags, true);
    // The result is true although the line is dropped: staying below the minimum is no failure.
    // The empty default file checked below shows the drop.
    EXPECT_TRUE(Trace("Sender", PELM_LOG_INFO, "below the global minimum"));
    // The same level passes here because of the pattern. The sender is written with a blank where
    // the registered key has an underscore, and both must lead to the same submodule.
    EXPECT_TRUE(AppTrace(UniqueKey("") + "Billing Invoices", PELM_LOG_INFO, "kept", "billing"));
    EXPECT_THAT(DefaultLines(), IsEmpty());
    EXPECT_THAT(ModuleLines("billing"), ElementsAre(HasText("kept")));
}

} // namespace
} // namespace norv::testing

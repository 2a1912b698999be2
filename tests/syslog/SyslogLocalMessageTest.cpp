#include "NamedRows.h"

#include "destinations/syslog/SyslogClientOptions.h"
#include "destinations/syslog/SyslogLocalMessage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace norv::testing
{
namespace
{

using pelmbaseutil::AppendRfc3164Time;
using pelmbaseutil::AppendSyslogLocalMessage;
using pelmbaseutil::kMaxSyslogDatagramBytes;
using pelmbaseutil::kMaxSyslogLocalPrefixBytes;
using pelmbaseutil::kNoSyslogMessageBound;
using pelmbaseutil::SendsLocalSyslogForm;
using pelmbaseutil::SyslogFacility;
using pelmbaseutil::SyslogFormat;
using pelmbaseutil::SyslogIdentity;
using pelmbaseutil::SyslogRecord;
using pelmbaseutil::SyslogTransport;
using pelmbaseutil::TimeZone;

using std::chrono::system_clock;

// Takes the month from 1 to 12 and reads the parts as UTC whatever TZ says, since timegm ignores
// the zone.
system_clock::time_point UtcTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // The fraction must vanish from the stamp by rounding down, not towards zero. For 1969-12-31
    // 23:59:59 the sum is about -0.012 s, which rounding towards zero would turn into midnight of
    // January 1.
    return system_clock::from_time_t(timegm(&parts)) + std::chrono::microseconds(987654);
}

// The defaults are the plain case and match Sample below, so a changed default needs a changed
// Sample.
struct LocalMessageRow
{
    std::string name;
    PelmLogLevel level = PELM_LOG_INFO;
    SyslogFacility facility = SyslogFacility::User;
    system_clock::time_point time = UtcTime(2026, 12, 22, 14, 4, 5);
    std::string appName = "shop";
    std::string sender = "ModA SubB";
    std::string fileModule;
    std::string text = "hello";
    // Bounds the appended bytes alone, not what the string held before.
    std::size_t maxBytes = kNoSyslogMessageBound;
    std::string expected;
    // What the append must return: true when text was left out to keep the bound.
    bool cut = false;
};

LocalMessageRow Row(std::string name, std::string expected)
{
    LocalMessageRow row;
    row.name = std::move(name);
    row.expected = std::move(expected);
    return row;
}

// The change runs last, on a row that already has its name, expected line and defaults, so it can
// override any of them.
template <typename Change>
LocalMessageRow Row(std::string name, std::string expected, Change change)
{
    LocalMessageRow row = Row(std::move(name), std::move(expected));
    change(row);
    return row;
}

using LocalMessageTest = WithParam<::testing::Test, LocalMessageRow>;

TEST_P(LocalMessageTest, IsTheLineSyslog3SendsWithTheSenderInBrackets)
{
    const LocalMessageRow &row = GetParam();
    SyslogIdentity identity;
    identity.facility = row.facility;
    identity.hostName = "web1";
    identity.appName = row.appName;
    identity.processId = 4711;
    // Fixes the zone, or the expected stamps would hold only on a machine set to UTC.
    identity.timeZone = TimeZone::Utc;
    SyslogRecord record;
    record.time = row.time;
    record.level = row.level;
    record.sender = row.sender;
    record.fileModule = row.fileModule;
    record.text = row.text;
    // Starting with text in the string shows that the function appends and leaves what is there
    // alone.
    std::string message = "kept:";
    EXPECT_EQ(AppendSyslogLocalMessage(message, identity, record, row.maxBytes), row.cut);
    EXPECT_EQ(message, "kept:" + row.expected);
    if (row.maxBytes != kNoSyslogMessageBound)
    {
        // The 5 bytes taken off are those of "kept:", which do not count towards the bound.
        EXPECT_LE(message.size() - 5, row.maxBytes);
    }
}

// These are 32 bytes. The number in front is facility times 8 plus severity: User is 1 and info is
// 6, so 1 * 8 + 6 = 14.
const std::string Sample = "<14>Dec 22 14:04:05 shop[4711]: ";
// As long as a whole datagram, so with any prefix before it the text has to be cut.
const std::string LongText = std::string(kMaxSyslogDatagramBytes, 't');

INSTANTIATE_TEST_SUITE_P(
    Messages, LocalMessageTest,
    ::testing::Values(
        Row("Plain", Sample + "[ModA SubB] hello"),
        Row("FileModuleInTheSendersBracket", Sample + "[ModA SubB fileModule=\"orders\"] hello",
            [](LocalMessageRow &row) { row.fileModule = "orders"; }),
        Row("Error", "<11>Dec 22 14:04:05 shop[4711]: [ModA SubB] hello",
            [](LocalMessageRow &row) { row.level = PELM_LOG_ERROR; }),
        Row("Warning", "<12>Dec 22 14:04:05 shop[4711]: [ModA SubB] hello",
            [](LocalMessageRow &row) { row.level = PELM_LOG_WARNING; }),
        Row("UnknownLevelCountsAsInfo", Sample + "[ModA SubB] hello",
            [](LocalMessageRow &row) { row.level = static_cast<PelmLogLevel>(99); }),
        Row("Local7Error", "<187>Dec 22 14:04:05 shop[4711]: [ModA SubB] hello",
            [](LocalMessageRow &row)
            {
                row.facility = SyslogFacility::Local7;
                row.level = PELM_LOG_ERROR;
            }),
        Row("KernInfo", "<6>Dec 22 14:04:05 shop[4711]: [ModA SubB] hello",
            [](LocalMessageRow &row) { row.facility = SyslogFacility::Kern; }),
        Row("DayPaddedWithABlank", "<14>Jan  5 07:08:09 shop[4711]: [ModA SubB] hello",
            [](LocalMessageRow &row) { row.time = UtcTime(2027, 1, 5, 7, 8, 9); }),
        Row("MidnightOfTheLastDay", "<14>Feb 28 00:00:00 shop[4711]: [ModA SubB] hello",
            [](LocalMessageRow &row) { row.time = UtcTime(2027, 2, 28, 0, 0, 0); }),
        Row("BeforeTheEpoch", "<14>Dec 31 23:59:59 shop[4711]: [ModA SubB] hello",
            [](LocalMessageRow &row) { row.time = UtcTime(1969, 12, 31, 23, 59, 59); }),
        Row("EmptyTextHasNoBlank", Sample + "[ModA SubB]",
            [](LocalMessageRow &row) { row.text = ""; }),
        // The trace's own line end is cut before: a line feed that ends the
        // text is one more, kept as in files.
        Row("ALineFeedAtTheEndIsKept", Sample + "[ModA SubB] done\n    ",
            [](LocalMessageRow &row) { row.text = "done\n"; }),
        Row("EmptySender", Sample + "[] hello", [](LocalMessageRow &row) { row.sender = ""; }),
        Row("TagBytesThatWouldEndItEarly",
            "<14>Dec 22 14:04:05 my_app_x__[4711]: [ModA SubB] hello",
            [](LocalMessageRow &row) { row.appName = "my app:x[]"; }),
        Row("TagControlAndNonAscii", "<14>Dec 22 14:04:05 a_b__[4711]: [ModA SubB] hello",
            [](LocalMessageRow &row) { row.appName = "a\nb\xc3\xa9"; }),
        Row("EmptyTag", "<14>Dec 22 14:04:05 -[4711]: [ModA SubB] hello",
            [](LocalMessageRow &row) { row.appName = ""; }),
        Row("LongTagCut",
            "<14>Dec 22 14:04:05 " + std::string(48, 'a') + "[4711]: [ModA SubB] hello",
            [](LocalMessageRow &row) { row.appName = std::string(60, 'a'); }),
        Row("SenderCannotCloseItsBracket",
            Sample + "[A\\] [B fileModule=\\\"x\\\"\\] hi\\x0a<11>Dec 22 x[1\\]: y] hello",
            [](LocalMessageRow &row)
            { row.sender = "A] [B fileModule=\"x\"] hi\n<11>Dec 22 x[1]: y"; }),
        Row("SenderControlBytesAndBackslash", Sample + "[a\\x0db\\x1b\\x7f\\\\c] hello",
            [](LocalMessageRow &row) { row.sender = "a\rb\x1b\x7f\\c"; }),
        Row("FileModuleCannotCloseItsQuote", Sample + "[S fileModule=\"o\\\"\\] x\"] hello",
            [](LocalMessageRow &row)
            {
                row.sender = "S";
                row.fileModule = "o\"] x";
            }),
        Row("LongSenderCutAfter512Bytes", Sample + "[" + std::string(512, 's') + "...] hello",
            [](LocalMessageRow &row) { row.sender = std::string(600, 's'); }),
        Row("TextLineFeedContinues",
            Sample + "[ModA SubB] one\n    <11>Dec 22 14:04:05 evil[1]: forged",
            [](LocalMessageRow &row) { row.text = "one\n<11>Dec 22 14:04:05 evil[1]: forged"; }),
        Row("TextControlBytes", Sample + "[ModA SubB] a\\x0db\\x00c\\x1b[31m",
            [](LocalMessageRow &row) { row.text = std::string("a\rb\0c\x1b[31m", 10); }),
        Row("TextBracketsKeptRaw", Sample + "[ModA SubB] [ModB] \"q\" \\ ]",
            [](LocalMessageRow &row) { row.text = "[ModB] \"q\" \\ ]"; }),
        Row("LongTextCutToTheDatagram",
            Sample + "[ModA SubB] " +
                std::string(kMaxSyslogDatagramBytes - Sample.size() - 12, 't'),
            [](LocalMessageRow &row)
            {
                row.text = LongText;
                row.maxBytes = kMaxSyslogDatagramBytes;
                row.cut = true;
            }),
        Row("CutBeforeAnEscapeThatWouldPassTheBound",
            Sample + "[ModA SubB] " + std::string(46, 't'),
            [](LocalMessageRow &row)
            {
                row.text = std::string(46, 't') + "\x01tail";
                row.maxBytes = Sample.size() + 12 + 46 + 3;
                row.cut = true;
            }),
        Row("CutBeforeAUtf8SequenceThatWouldPassTheBound",
            Sample + "[ModA SubB] " + std::string(46, 't'),
            [](LocalMessageRow &row)
            {
                row.text = std::string(46, 't') + "\xf0\x9f\x98\x80";
                row.maxBytes = Sample.size() + 12 + 46 + 3;
                row.cut = true;
            }),
        Row("AtTheBoundNotCut", Sample + "[ModA SubB] " + std::string(46, 't') + "\xc3\xa9",
            [](LocalMessageRow &row)
            {
                row.text = std::string(46, 't') + "\xc3\xa9";
                row.maxBytes = Sample.size() + 12 + 46 + 2;
            })),
    RowName());

// Every part of the prefix is made as long as it can get: a three-digit number in front, a tag and
// a sender beyond their limits, a process id of 20 characters, and control bytes that grow to four
// bytes each.
TEST(SyslogLocalMessageTest, TheLongestPrefixLeavesRoomInTheBound)
{
    SyslogIdentity identity;
    identity.facility = SyslogFacility::Local7;
    identity.appName = std::string(400, 'a');
    identity.processId = -9223372036854775807L;
    SyslogRecord record;
    record.time = UtcTime(2026, 12, 22, 14, 4, 5);
    // Named strings, so that they outlive the record that refers to them.
    const std::string controls(2000, '\x01');
    record.sender = controls;
    record.fileModule = controls;
    const std::string text(1000, 't');
    record.text = text;
    std::string message;
    EXPECT_TRUE(
        AppendSyslogLocalMessage(message, identity, record, kMaxSyslogLocalPrefixBytes + 10));
    // The text is plain single bytes, so it can fill the bound exactly. A prefix longer than the
    // constant plus 10 would make the message larger than this.
    EXPECT_EQ(message.size(), kMaxSyslogLocalPrefixBytes + 10);
}

TEST(SyslogLocalMessageTest, LocalTimeIsTheZonesToTheSecond)
{
    // Each an hour after the one before, in hours no other test here reads:
    // the offset is read once per quarter hour of UTC, so each zone's must be
    // read afresh.
    struct ZoneRow
    {
        const char *timeZone;
        int hoursLater;
        const char *expected;
    };
    const char *const saved = std::getenv("TZ");
    // Copied before the loop, as setenv may overwrite or free what getenv points to. Afterwards
    // the pointer only tells whether TZ was set at all.
    const std::string savedZone = saved != nullptr ? saved : "";
    // In a POSIX TZ value the sign is reversed: XST-05:30 lies east of UTC, so 03:04:05 becomes
    // 08:34:05. YST+15 lies 15 hours west, so 04:04:05 becomes 13:04:05 of the day before, which
    // tests the date as well.
    for (const ZoneRow &row :
         {ZoneRow{"XST-05:30", 0, "Dec 22 08:34:05"}, ZoneRow{"YST+15", 1, "Dec 21 13:04:05"},
          ZoneRow{"UTC0", 2, "Dec 22 05:04:05"}})
    {
        setenv("TZ", row.timeZone, 1);
        // Needed after each change of TZ, because localtime_r is not required to read the variable
        // again.
        tzset();
        std::string stamp;
        AppendRfc3164Time(stamp,
                          UtcTime(2026, 12, 22, 3, 4, 5) + std::chrono::hours(row.hoursLater),
                          TimeZone::Local);
        // An expectation rather than an assertion, so that a mismatch does not leave the test
        // before TZ is restored.
        EXPECT_EQ(stamp, row.expected) << row.timeZone;
    }
    if (saved != nullptr)
    {
        setenv("TZ", savedZone.c_str(), 1);
    }
    else
    {
        // An empty TZ would mean UTC, not the system's zone, so a variable that was not set is
        // removed instead.
        unsetenv("TZ");
    }
    tzset();
}

struct FormatRow
{
    std::string name;
    SyslogFormat format;
    SyslogTransport transport;
    bool local;
};

using FormatChoiceTest = WithParam<::testing::Test, FormatRow>;

// An explicit format wins on every transport listed; only Auto looks at the transport.
TEST_P(FormatChoiceTest, AutoIsLocalOnlyOnAUnixSocket)
{
    const FormatRow &row = GetParam();
    EXPECT_EQ(SendsLocalSyslogForm(row.format, row.transport), row.local);
}

// Three formats on three transports. Within a format the expected value changes only for Auto,
// which is local on the Unix socket and RFC 5424 on the other two.
INSTANTIATE_TEST_SUITE_P(
    Choices, FormatChoiceTest,
    ::testing::Values(
        FormatRow{"AutoUnix", SyslogFormat::Auto, SyslogTransport::UnixDatagram, true},
        FormatRow{"AutoUdp", SyslogFormat::Auto, SyslogTransport::Udp, false},
        FormatRow{"AutoTcp", SyslogFormat::Auto, SyslogTransport::Tcp, false},
        FormatRow{"LocalUnix", SyslogFormat::Rfc3164Local, SyslogTransport::UnixDatagram, true},
        FormatRow{"LocalUdp", SyslogFormat::Rfc3164Local, SyslogTransport::Udp, true},
        FormatRow{"LocalTcp", SyslogFormat::Rfc3164Local, SyslogTransport::Tcp, true},
        FormatRow{"Rfc5424Unix", SyslogFormat::Rfc5424, SyslogTransport::UnixDatagram, false},
        FormatRow{"Rfc5424Udp", SyslogFormat::Rfc5424, SyslogTransport::Udp, false},
        FormatRow{"Rfc5424Tcp", SyslogFormat::Rfc5424, SyslogTransport::Tcp, false}),
    RowName());

} // namespace
} // namespace norv::testing

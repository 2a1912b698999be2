#include "NamedRows.h"

#include "destinations/syslog/SyslogMessage.h"
#include "format/EscapedText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

namespace norv::testing
{
namespace
{

using pelmbaseutil::AppendEscapedText;
using pelmbaseutil::AppendRfc3339Time;
using pelmbaseutil::AppendSyslogMessage;
using pelmbaseutil::kContinuationIndent;
using pelmbaseutil::kMaxSyslogPrefixBytes;
using pelmbaseutil::kNoSyslogMessageBound;
using pelmbaseutil::ParseSyslogFacility;
using pelmbaseutil::SyslogFacility;
using pelmbaseutil::SyslogFacilityName;
using pelmbaseutil::SyslogIdentity;
using pelmbaseutil::SyslogRecord;
using pelmbaseutil::TimeZone;

using std::chrono::system_clock;

// 2026-12-22T14:04:05.123456Z.
system_clock::time_point SampleTime()
{
    std::tm parts{};
    // tm counts years from 1900 and months from 0, so 11 is December.
    parts.tm_year = 2026 - 1900;
    parts.tm_mon = 11;
    parts.tm_mday = 22;
    parts.tm_hour = 14;
    parts.tm_min = 4;
    parts.tm_sec = 5;
    // timegm reads the parts as UTC whatever TZ says, where mktime would shift the sample with the
    // machine's zone. time_t holds whole seconds, so the microseconds are added afterwards.
    return system_clock::from_time_t(timegm(&parts)) + std::chrono::microseconds(123456);
}

// Leaves facility and sdId at their defaults. The expected strings rely on both: facility code 1
// in the PRI and "trace@32473" as the element's id.
SyslogIdentity SampleIdentity()
{
    SyslogIdentity identity;
    identity.hostName = "web1";
    identity.appName = "shop";
    identity.processId = 4711;
    identity.timeZone = TimeZone::Utc;
    return identity;
}

// The record views the text and does not own it, so the caller's string must live until the
// message is built. A temporary passed within the same full expression lives long enough.
SyslogRecord SampleRecord(std::string_view text)
{
    SyslogRecord record;
    record.time = SampleTime();
    record.level = PELM_LOG_INFO;
    record.sender = "ModA SubB";
    record.text = text;
    return record;
}

// Drops the result of AppendSyslogMessage, so a test that must know whether the text was cut calls
// that function directly.
std::string Build(const SyslogIdentity &identity, const SyslogRecord &record,
                  std::size_t maxBytes = kNoSyslogMessageBound)
{
    std::string message;
    AppendSyslogMessage(message, identity, record, maxBytes);
    return message;
}

// PRI 14 is facility 1 times 8 plus severity 6 for info. The 1 after it is the protocol version,
// and the lone "-" stands for an absent message id. The closing blank lets a test append the
// structured data directly.
const std::string SampleHeader = "<14>1 2026-12-22T14:04:05.123456Z web1 shop 4711 - ";

TEST(SyslogMessageTest, HasEveryFieldInItsPlace)
{
    EXPECT_EQ(Build(SampleIdentity(), SampleRecord("hello")),
              SampleHeader + "[trace@32473 sender=\"ModA SubB\"] hello");
}

TEST(SyslogMessageTest, CarriesTheFileModuleAsASecondParameter)
{
    SyslogRecord record = SampleRecord("hello");
    record.fileModule = "orders";
    EXPECT_EQ(Build(SampleIdentity(), record),
              SampleHeader + "[trace@32473 sender=\"ModA SubB\" fileModule=\"orders\"] hello");
}

TEST(SyslogMessageTest, AnEmptyTextHasNoMessagePart)
{
    EXPECT_EQ(Build(SampleIdentity(), SampleRecord("")),
              SampleHeader + "[trace@32473 sender=\"ModA SubB\"]");
}

// The level is a plain int so that rows can hold numbers the enum does not name; the test casts
// it.
struct LevelRow
{
    std::string name;
    int level;
    int severity;
};

struct FacilityRow
{
    std::string name;
    int code;
};

// The last four rows are bare numbers: 0 and -7 get severity 3 like an error, 4 and 99 get
// severity 6 like info. A level out of range therefore still gives a valid PRI.
const std::vector<LevelRow> Levels = {
    {"error", PELM_LOG_ERROR, 3},
    {"warning", PELM_LOG_WARNING, 4},
    {"info", PELM_LOG_INFO, 6},
    {"zero", 0, 3},
    {"negative", -7, 3},
    {"four", 4, 6},
    {"large", 99, 6},
};

// The codes jump from 11 to 16, so they can't be derived from a row's position and are written
// out.
const std::vector<FacilityRow> Facilities = {
    {"kern", 0},      {"user", 1},    {"mail", 2},    {"daemon", 3},  {"auth", 4},
    {"syslog", 5},    {"lpr", 6},     {"news", 7},    {"uucp", 8},    {"cron", 9},
    {"authpriv", 10}, {"ftp", 11},    {"local0", 16}, {"local1", 17}, {"local2", 18},
    {"local3", 19},   {"local4", 20}, {"local5", 21}, {"local6", 22}, {"local7", 23},
};

// Runs each facility with each level. For example, local7 with an error gives 23 * 8 + 3 = 187.
// The name is also turned back from the parsed value, which proves that parsing and naming agree.
TEST(SyslogMessageTest, PriIsTheFacilityTimesEightPlusTheLevelsSeverity)
{
    for (const FacilityRow &facilityRow : Facilities)
    {
        const std::optional<SyslogFacility> facility = ParseSyslogFacility(facilityRow.name);
        // Stops the test here, since the lines below dereference the optional.
        ASSERT_TRUE(facility.has_value()) << facilityRow.name;
        EXPECT_EQ(SyslogFacilityName(*facility), facilityRow.name);
        for (const LevelRow &levelRow : Levels)
        {
            SyslogIdentity identity = SampleIdentity();
            identity.facility = *facility;
            SyslogRecord record = SampleRecord("x");
            record.level = static_cast<PelmLogLevel>(levelRow.level);
            const std::string pri = std::to_string(facilityRow.code * 8 + levelRow.severity);
            // The closing ">1 " makes the match cover the whole number; without it, an expected 1
            // would also accept 14.
            EXPECT_THAT(Build(identity, record), ::testing::StartsWith("<" + pri + ">1 "))
                << facilityRow.name << " x " << levelRow.name;
        }
    }
}

// Names match exactly: case counts, blanks are not trimmed, and a prefix such as "local" or a
// number past local7 is refused.
TEST(SyslogMessageTest, KnowsNoOtherFacilityNames)
{
    for (const char *name : {"", "USER", "User", "local8", "local", "security", "mark", " user"})
    {
        EXPECT_FALSE(ParseSyslogFacility(name).has_value()) << name;
    }
}

// The expected part runs from the host name to the end of the element's id, so one string covers
// all three fields and the fixed process id between them.
struct HeaderFieldRow
{
    std::string name;
    std::string hostName;
    std::string appName;
    std::string sdId;
    std::string expected;
};

using HeaderFieldTest = WithParam<::testing::Test, HeaderFieldRow>;

TEST_P(HeaderFieldTest, KeepsOnlyPrintableAsciiAndTheRfcsLengths)
{
    const HeaderFieldRow &row = GetParam();
    SyslogIdentity identity = SampleIdentity();
    identity.hostName = row.hostName;
    identity.appName = row.appName;
    identity.sdId = row.sdId;
    EXPECT_EQ(Build(identity, SampleRecord("x")),
              "<14>1 2026-12-22T14:04:05.123456Z " + row.expected + " sender=\"ModA SubB\"] x");
}

// An empty field becomes "-", so the number of fields stays the same. Other bytes are replaced one
// by one: the two bytes of an accented letter give two underscores. The element's id also loses
// '=', ']' and '"', which the host and application names keep. The limits are 255, 48 and 32
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Fields, HeaderFieldTest,
    ::testing::Values(
        HeaderFieldRow{"Plain", "web1", "shop", "trace@32473", "web1 shop 4711 - [trace@32473"},
        HeaderFieldRow{"Empty", "", "", "", "- - 4711 - [-"},
        HeaderFieldRow{"Blanks", "my host", "my app", "my id", "my_host my_app 4711 - [my_id"},
        HeaderFieldRow{"ControlAndNonAscii", "h\nx\x7f", "caf\xc3\xa9", "i\td",
                       "h_x_ caf__ 4711 - [i_d"},
        HeaderFieldRow{"SdIdReservedBytes", "h", "a", "a=b]c\"d", "h a 4711 - [a_b_c_d"},
        HeaderFieldRow{"BracketsKeptInHeader", "[h]", "a=\"b\"", "i", "[h] a=\"b\" 4711 - [i"},
        HeaderFieldRow{"TooLong", std::string(300, 'h'), std::string(60, 'a'), std::string(40, 'i'),
                       std::string(255, 'h') + " " + std::string(48, 'a') + " 4711 - [" +
                           std::string(32, 'i')}),
    RowName());

// POSIX zone strings count westward, so "XST-05:30" lies ahead of UTC: 14:04:05 becomes
// 19:34:05+05:30. The second row is 15:04:05 UTC less three hours, 12:04:05-03:00. Local time at
// offset zero is written "+00:00", not "Z".
TEST(SyslogMessageTest, TimeStampsAreRfc3339WithMicrosecondsAndOffset)
{
    // Each an hour after the one before: the offset is read once per quarter
    // hour of UTC, so each zone's must be read afresh.
    struct Row
    {
        const char *timeZone;
        int hoursLater;
        const char *expected;
    };
    const char *const saved = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer that getenv returned. After the loop the
    // pointer serves only to tell set from unset.
    const std::string savedZone = saved != nullptr ? saved : "";
    for (const Row &row : {Row{"XST-05:30", 0, "2026-12-22T19:34:05.123456+05:30"},
                           Row{"YST+03", 1, "2026-12-22T12:04:05.123456-03:00"},
                           Row{"UTC0", 2, "2026-12-22T16:04:05.123456+00:00"}})
    {
        setenv("TZ", row.timeZone, 1);
        // Makes the C library read the changed TZ; localtime_r need not do so by itself.
        tzset();
        std::string stamp;
        AppendRfc3339Time(stamp, SampleTime() + std::chrono::hours(row.hoursLater),
                          TimeZone::Local);
        // EXPECT, not ASSERT: a failure must not leave the test before TZ is restored for the
        // tests after it.
        EXPECT_EQ(stamp, row.expected) << row.timeZone;
    }
    if (saved != nullptr)
    {
        setenv("TZ", savedZone.c_str(), 1);
    }
    else
    {
        // An unset TZ is not the same as an empty one, so it is removed again instead of being set
        // to "".
        unsetenv("TZ");
    }
    tzset();
}

// The time is 1.5 seconds before the epoch. Seconds must round down to -2, which leaves a fraction
// of +0.5; rounding towards zero would give second -1 and a negative fraction.
TEST(SyslogMessageTest, UtcTimeStampsEndInZAlsoBefore1970)
{
    std::string stamp;
    AppendRfc3339Time(stamp, system_clock::from_time_t(0) - std::chrono::microseconds(1500000),
                      TimeZone::Utc);
    EXPECT_EQ(stamp, "1969-12-31T23:59:58.500000Z");
}

struct SdValueRow
{
    std::string name;
    std::string value;
    std::string escaped;
};

using SdValueTest = WithParam<::testing::Test, SdValueRow>;

// Puts the same value into both parameters, so one row shows that sender and fileModule are
// escaped and cut alike.
TEST_P(SdValueTest, EscapesTheRfcsBytesAndControlBytes)
{
    const SdValueRow &row = GetParam();
    SyslogRecord record = SampleRecord("x");
    record.sender = row.value;
    record.fileModule = row.value;
    EXPECT_EQ(Build(SampleIdentity(), record), SampleHeader + "[trace@32473 sender=\"" +
                                                   row.escaped + "\" fileModule=\"" + row.escaped +
                                                   "\"] x");
}

// 510 bytes plus a two-byte character make 512, exactly the limit.
const std::string LongestValue = std::string(510, 'v') + "\xc3\xa9";

// Quote, backslash and closing bracket get a backslash, so a value can't end its own parameter or
// element. Control bytes become hex escapes, and bytes that are not valid UTF-8 pass unchanged. A
// value over 512 bytes is cut and gets "..." on top. With 511 bytes before a two-byte character
// the cut moves back to 511 and does not split it.
INSTANTIATE_TEST_SUITE_P(
    Values, SdValueTest,
    ::testing::Values(
        SdValueRow{"Quote", "a\"b", "a\\\"b"}, SdValueRow{"Backslash", "a\\b", "a\\\\b"},
        SdValueRow{"Bracket", "a]b", "a\\]b"},
        SdValueRow{"AllThreeTogether", "\"\\]", "\\\"\\\\\\]"},
        SdValueRow{"LineFeedAndControls", "a\nb\r\x01\x7f", "a\\x0ab\\x0d\\x01\\x7f"},
        SdValueRow{"ForgedElement", "x\"] [evil@1 a=\"b", "x\\\"\\] [evil@1 a=\\\"b"},
        SdValueRow{"Utf8AndInvalidBytesKept", "caf\xc3\xa9 \xff\xfe", "caf\xc3\xa9 \xff\xfe"},
        SdValueRow{"LongestKeptWhole", LongestValue, LongestValue},
        SdValueRow{"CutBeforeASplitCharacter", std::string(511, 'v') + "\xc3\xa9",
                   std::string(511, 'v') + "..."},
        SdValueRow{"CutAfter512Bytes", std::string(600, 'v'), std::string(512, 'v') + "..."}),
    RowName());

struct TextRow
{
    std::string name;
    std::string text;
    std::string escaped;
};

using TextTest = WithParam<::testing::Test, TextRow>;

TEST_P(TextTest, IsEscapedAsInFilesAndStaysOneMessage)
{
    const TextRow &row = GetParam();
    const std::string message = Build(SampleIdentity(), SampleRecord(row.text));
    EXPECT_EQ(message, SampleHeader + "[trace@32473 sender=\"ModA SubB\"] " + row.escaped);
    // Every line feed starts a continuation line: nothing looks like a second
    // message.
    for (std::size_t feed = message.find('\n'); feed != std::string::npos;
         feed = message.find('\n', feed + 1))
    {
        EXPECT_EQ(message.substr(feed + 1, kContinuationIndent.size()), kContinuationIndent);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextTest,
    ::testing::Values(TextRow{"Plain", "hello world", "hello world"},
                      // The trace's own line end is cut before: a line feed
                      // that ends the text is one more, kept as in files.
                      TextRow{"ALineFeedAtTheEndIsKept", "done\n", "done\n    "},
                      TextRow{"ALineFeedAlone", "\n", "\n    "},
                      TextRow{"LineFeedContinues", "one\ntwo", "one\n    two"},
                      TextRow{"ForgedMessage", "x\n<11>1 2026-12-22T14:04:05Z evil - - - - forged",
                              "x\n    <11>1 2026-12-22T14:04:05Z evil - - - - forged"},
                      TextRow{"ControlBytes", "a\rb\tc\x1b[31m\x7f", "a\\x0db\\x09c\\x1b[31m\\x7f"},
                      TextRow{"ZeroByte", std::string("a\0b", 3), "a\\x00b"},
                      TextRow{"RfcBytesKeptRaw", "\"quoted\" back\\slash ]",
                              "\"quoted\" back\\slash ]"},
                      TextRow{"InvalidUtf8Kept", "\xff\xfe\xc3 \xe2\x82", "\xff\xfe\xc3 \xe2\x82"},
                      TextRow{"Utf8Kept", "gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80",
                              "gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80"}),
    RowName());

TEST(SyslogMessageTest, A64KibTextIsWholeWithoutABound)
{
    std::string text;
    while (text.size() < 65536)
    {
        text += "line \xc3\xa9\x01\n";
    }
    std::string escaped;
    AppendEscapedText(escaped, text);
    std::string message;
    EXPECT_FALSE(AppendSyslogMessage(message, SampleIdentity(), SampleRecord(text)));
    EXPECT_EQ(message, SampleHeader + "[trace@32473 sender=\"ModA SubB\"] " + escaped);
}

// The bytes ahead of the text in the sample's message.
std::size_t SamplePrefixBytes()
{
    // Measured with a one-byte text, which is then subtracted. An empty text would lose the blank
    // ahead of it and give one byte too few. For the sample this is 84.
    return Build(SampleIdentity(), SampleRecord("x")).size() - 1;
}

struct CutRow
{
    std::string name;
    // Ahead of the character that would pass the bound by some bytes.
    std::string character;
};

using CutTest = WithParam<::testing::Test, CutRow>;

// With a bound of 200 and a prefix of 84, 116 bytes are left for the text. The hex escape takes
// four: after 113 letters it would end one byte past the bound, so all four are left out and the
// message stops at 197 bytes.
TEST_P(CutTest, ABoundCutsBeforeTheCharacterThatWouldPassIt)
{
    const std::string &character = GetParam().character;
    std::string escapedCharacter;
    AppendEscapedText(escapedCharacter, character);
    const std::size_t bound = 200;
    const std::size_t room = bound - SamplePrefixBytes();
    for (std::size_t over = 1; over < escapedCharacter.size(); ++over)
    {
        // The character starts over - escaped size bytes before the bound.
        const std::string before(room - (escapedCharacter.size() - over), 'a');
        std::string message;
        // The tail keeps a line feed from being the last byte, where it would be dropped instead
        // of escaped. It also ensures that something is cut when the character itself fits.
        EXPECT_TRUE(AppendSyslogMessage(message, SampleIdentity(),
                                        SampleRecord(before + character + "tail"), bound));
        EXPECT_EQ(message, Build(SampleIdentity(), SampleRecord(before))) << "over " << over;
    }
    // Exactly at the bound it stays.
    const std::string before(room - escapedCharacter.size(), 'a');
    std::string message;
    EXPECT_TRUE(AppendSyslogMessage(message, SampleIdentity(),
                                    SampleRecord(before + character + "tail"), bound));
    // The escaped character is appended to the built message, since building with a line feed at
    // the end would drop it.
    EXPECT_EQ(message, Build(SampleIdentity(), SampleRecord(before)) + escapedCharacter);
    EXPECT_EQ(message.size(), bound);
}

INSTANTIATE_TEST_SUITE_P(Characters, CutTest,
                         ::testing::Values(CutRow{"HexEscape", "\x01"},
                                           CutRow{"LineFeedWithIndent", "\n"},
                                           CutRow{"TwoByteUtf8", "\xc3\xa9"},
                                           CutRow{"ThreeByteUtf8", "\xe2\x82\xac"},
                                           CutRow{"FourByteUtf8", "\xf0\x9f\x98\x80"}),
                         RowName());

TEST(SyslogMessageTest, InvalidUtf8IsCutAsSingleBytes)
{
    const std::size_t bound = 200;
    // Leaves exactly one byte of room. Were the three bytes taken as one character, none of them
    // would fit.
    const std::string before(bound - SamplePrefixBytes() - 1, 'a');
    // A lead byte without its continuation bytes is one byte and fits.
    std::string message;
    EXPECT_TRUE(AppendSyslogMessage(message, SampleIdentity(),
                                    SampleRecord(before + "\xe2\x28\xa1"), bound));
    EXPECT_EQ(message, Build(SampleIdentity(), SampleRecord(before + "\xe2")));
}

// The bound equals the full length of the message, so the limit itself is still allowed.
TEST(SyslogMessageTest, ATextThatFitsIsNotCut)
{
    const std::string text = "short";
    std::string message;
    EXPECT_FALSE(AppendSyslogMessage(message, SampleIdentity(), SampleRecord(text),
                                     SamplePrefixBytes() + text.size()));
    EXPECT_EQ(message, Build(SampleIdentity(), SampleRecord(text)));
}

// Drives each part ahead of the text to its longest form: a three-digit PRI, fields past their
// limits, a numeric offset instead of "Z", and values whose bytes all need escapes. The text is
// one-byte characters, so the cut lands exactly on the bound; a prefix longer than the constant
// plus 10 would overshoot it.
TEST(SyslogMessageTest, TheLongestPrefixLeavesRoomInTheBound)
{
    SyslogIdentity identity = SampleIdentity();
    identity.facility = SyslogFacility::Local7;
    identity.hostName = std::string(400, 'h');
    identity.appName = std::string(400, 'a');
    // Twenty characters with the sign, as many as the lowest 64-bit value, which can't be written
    // as a plain negated literal.
    identity.processId = -9223372036854775807L;
    identity.sdId = std::string(400, 'i');
    identity.timeZone = TimeZone::Local;
    const std::string text(1000, 't');
    SyslogRecord record = SampleRecord(text);
    record.level = PELM_LOG_INFO;
    // A named string, as the record only views it and must still find it when the message is
    // built.
    const std::string controls(2000, '\x01');
    record.sender = controls;
    record.fileModule = controls;
    std::string message;
    EXPECT_TRUE(AppendSyslogMessage(message, identity, record, kMaxSyslogPrefixBytes + 10));
    EXPECT_EQ(message.size(), kMaxSyslogPrefixBytes + 10);
}

} // namespace
} // namespace norv::testing

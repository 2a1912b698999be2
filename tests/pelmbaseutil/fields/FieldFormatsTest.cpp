// A context field's name and value in each format: text lines, JSON lines,
// RFC 5424 as a real rsyslogd parses it, and the local syslog form as
// rsyslogd's imuxsock reads it. Whatever bytes a name or value holds, it is
// escaped as documented and cannot end its line, make a pair, a parameter or
// an element of its own.
#include "NamedRows.h"
#include "RsyslogDaemon.h"
#include "TraceManagerTest.h"

#include "pelmbaseutil/TraceFields.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace norv::testing
{
namespace
{

using pelmbaseutil::LineFormat;
using pelmbaseutil::ScopedTraceFields;
using pelmbaseutil::SyslogFormat;
using ::testing::EndsWith;
using ::testing::SizeIs;

struct FieldCase
{
    const char *name;
    std::string fieldName;
    std::string fieldValue;
    // What follows the text of a text line.
    std::string textPair;
    // What follows "text":"paid", in a JSON line, before its closing brace.
    std::string jsonFields;
    // The second structured-data element of an RFC 5424 message.
    std::string sdElement;
    // What follows the text in the local syslog form.
    std::string localPair;
};

const std::string LongValue(600, 'v');
const std::string LongName(40, 'n');

const FieldCase FieldCases[] = {
    {"Plain", "request_id", "42", " request_id=42", R"("fields":{"request_id":"42"})",
     R"([fields@32473 request_id="42"])", " request_id=42"},
    {"EmptyNameAndValue", "", "", R"( ""="")", R"("fields":{"":""})", R"([fields@32473 _=""])",
     R"( ""="")"},
    {"Blanks", "user name", "Jo Doe", R"( "user name"="Jo Doe")",
     R"("fields":{"user name":"Jo Doe"})", R"([fields@32473 user_name="Jo Doe"])",
     R"( "user name"="Jo Doe")"},
    {"EqualsSigns", "a=b", "c=d x=y", R"( "a=b"="c=d x=y")", R"("fields":{"a=b":"c=d x=y"})",
     R"([fields@32473 a_b="c=d x=y"])", R"( "a=b"="c=d x=y")"},
    {"RightBrackets", "x]", "v] [y@1 z=\"w\"]", R"( x]="v] [y@1 z=\x22w\x22]")",
     R"("fields":{"x]":"v] [y@1 z=\"w\"]"})", R"([fields@32473 x_="v\] [y@1 z=\"w\"\]"])",
     R"( x]="v] [y@1 z=\x22w\x22]")"},
    {"QuotesAndBackslashes", "q\"", "say \"hi\" \\", R"( "q\x22"="say \x22hi\x22 \x5c")",
     R"("fields":{"q\"":"say \"hi\" \\"})", R"([fields@32473 q_="say \"hi\" \\"])",
     R"( "q\x22"="say \x22hi\x22 \x5c")"},
    {"ControlBytes", "k\n", "one\ntwo\r\x01\x7f", R"( "k\x0a"="one\x0atwo\x0d\x01\x7f")",
     R"("fields":{"k\n":"one\ntwo\r\u0001\u007f"})",
     R"([fields@32473 k_="one\x0atwo\x0d\x01\x7f"])", R"( "k\x0a"="one\x0atwo\x0d\x01\x7f")"},
    {"InvalidUtf8", "n\xff", "\xc3(", R"( "n\xff"="\xc3(")", R"("fields":{"n\u00ff":"\u00c3("})",
     "[fields@32473 n_=\"\xc3(\"]", R"( "n\xff"="\xc3(")"},
    {"ValidUtf8", "ville", "Z\xc3\xbcrich", R"( ville="Z\xc3\xbcrich")",
     "\"fields\":{\"ville\":\"Z\xc3\xbcrich\"}", "[fields@32473 ville=\"Z\xc3\xbcrich\"]",
     R"( ville="Z\xc3\xbcrich")"},
    {"LongValue", "long", LongValue, " long=" + LongValue,
     R"("fields":{"long":")" + LongValue + "\"}",
     "[fields@32473 long=\"" + LongValue.substr(0, 512) + "...\"]",
     " long=\"" + LongValue.substr(0, 512) + "\"..."},
    {"LongName", LongName, "1", " " + LongName + "=1", R"("fields":{")" + LongName + "\":\"1\"}",
     "[fields@32473 " + LongName.substr(0, 32) + "=\"1\"]",
     " \"" + LongName.substr(0, 32) + "\"...=1"},
};

class FieldTest : public WithParam<TraceManagerTest, FieldCase>
{
protected:
    // Traces "paid" from "ModA" with the row's field.
    static bool TraceWithTheField(const FieldCase &row)
    {
        const ScopedTraceFields fields({{row.fieldName, row.fieldValue}});
        return Trace("ModA", PELM_LOG_INFO, "paid");
    }
};

class FieldLineTest : public FieldTest
{
protected:
    // The one line the trace made.
    std::string OnlyLine(LineFormat format)
    {
        DebugMgrOptions options = Options();
        options.line.format = format;
        EXPECT_TRUE(StartManager(options));
        EXPECT_TRUE(TraceWithTheField(GetParam()));
        FlushDebugMgr();
        const std::vector<std::string> lines = ReadLines(DefaultFile());
        EXPECT_THAT(lines, SizeIs(1));
        return lines.empty() ? std::string() : lines.front();
    }
};

TEST_P(FieldLineTest, TextLinesEndWithItsEscapedPair)
{
    EXPECT_THAT(OnlyLine(LineFormat::Text), EndsWith("[info] [ModA] paid" + GetParam().textPair));
}

TEST_P(FieldLineTest, JsonLinesHaveItInTheirFieldsObject)
{
    const std::string line = OnlyLine(LineFormat::JsonLines);
    EXPECT_THAT(line, EndsWith(R"("text":"paid",)" + GetParam().jsonFields + "}"));
    // A strict parser (no invalid UTF-8, no raw control bytes) takes it.
    EXPECT_TRUE(nlohmann::json::accept(line)) << line;
}

INSTANTIATE_TEST_SUITE_P(Fields, FieldLineTest, ::testing::ValuesIn(FieldCases), RowName());

// The ways a trace reaches a file besides a plain write: a batch, the recent
// lines kept for an error line, a file module's file.
struct KeptCase
{
    const char *name;
    std::size_t batchBytes;
    // The trace is dropped by its level and kept as a recent line.
    bool recent;
    const char *fileModule;
};

const KeptCase KeptCases[] = {
    {"Batched", 64 * 1024, false, ""},
    {"RecentLine", 0, true, ""},
    {"BatchedRecentLine", 64 * 1024, true, ""},
    {"FileModule", 0, false, "orders"},
};

using FieldKeptTest = WithParam<TraceManagerTest, KeptCase>;

TEST_P(FieldKeptTest, TheLineKeepsTheFieldsOfItsTraceAndOnlyThose)
{
    const KeptCase &row = GetParam();
    DebugMgrOptions options = Options();
    options.file.batchBytes = row.batchBytes;
    options.line.recentLines = 10;
    options.levels.minimum = row.recent ? PELM_LOG_ERROR : PELM_LOG_INFO;
    ASSERT_TRUE(StartManager(options));
    {
        const ScopedTraceFields fields({{"request_id", "42"}, {"user", "Jo Doe"}});
        ASSERT_TRUE(*row.fileModule == '\0'
                        ? Trace("ModA", PELM_LOG_INFO, "paid")
                        : AppTrace("ModA", PELM_LOG_INFO, "paid", row.fileModule));
    }
    // The scope has ended: what follows carries nothing.
    ASSERT_TRUE(*row.fileModule == '\0'
                    ? Trace("ModA", PELM_LOG_ERROR, "failed")
                    : AppTrace("ModA", PELM_LOG_ERROR, "failed", row.fileModule));
    FlushDebugMgr();
    const std::vector<std::string> lines =
        ReadLines(*row.fileModule == '\0' ? DefaultFile() : ModuleFile(row.fileModule));
    ASSERT_THAT(lines, SizeIs(2));
    EXPECT_THAT(lines[0], EndsWith(" [ModA] paid request_id=42 user=\"Jo Doe\""));
    EXPECT_THAT(lines[1], EndsWith(" [ModA] failed"));
}

INSTANTIATE_TEST_SUITE_P(Paths, FieldKeptTest, ::testing::ValuesIn(KeptCases), RowName());

class FieldSyslogTest : public FieldTest
{
protected:
    // The one message the collector received, on target, in format.
    RsyslogMessage OnlyMessage(std::string (RsyslogDaemon::*target)() const, SyslogFormat format)
    {
        daemon.Start();
        DebugMgrOptions options = Options();
        options.destination = TraceDestination::Syslog;
        options.syslog.target = (daemon.*target)();
        options.syslog.format = format;
        EXPECT_TRUE(StartManager(options));
        EXPECT_TRUE(TraceWithTheField(GetParam()));
        const std::vector<RsyslogMessage> received = daemon.WaitForCount(1);
        EXPECT_THAT(received, SizeIs(1)) << daemon.OwnMessages();
        return received.empty() ? RsyslogMessage{} : received.front();
    }

    TempFolder daemonFolder;
    RsyslogDaemon daemon{daemonFolder.Path()};
};

TEST_P(FieldSyslogTest, Rfc5424HasItInASecondElement)
{
    const RsyslogMessage message =
        OnlyMessage(&RsyslogDaemon::Rfc5424UnixTarget, SyslogFormat::Rfc5424);
    EXPECT_EQ(message.structuredData, R"([trace@32473 sender="ModA"])" + GetParam().sdElement)
        << message.raw;
    EXPECT_EQ(message.msg, "paid") << message.raw;
}

TEST_P(FieldSyslogTest, TheLocalFormHasItsPairAfterTheText)
{
    const RsyslogMessage message = OnlyMessage(&RsyslogDaemon::UnixTarget, SyslogFormat::Auto);
    // rsyslogd keeps the blank after the tag's colon in the message.
    EXPECT_EQ(message.msg, " [ModA] paid" + GetParam().localPair) << message.raw;
}

INSTANTIATE_TEST_SUITE_P(Fields, FieldSyslogTest, ::testing::ValuesIn(FieldCases), RowName());

} // namespace
} // namespace norv::testing

// The line formats and time stamps other than the default: text lines in UTC,
// to the microsecond, with the offset; JSON lines that a strict JSON parser
// reads, whatever bytes the sender and the text hold.
#include "NamedRows.h"
#include "TraceManagerTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

namespace norv::testing
{
namespace
{

using pelmbaseutil::LineFormat;
using pelmbaseutil::TimeZone;
using ::testing::ElementsAre;
using ::testing::SizeIs;

// The C library's own text of the second at, in zone, for comparison.
std::string SecondText(time_t at, TimeZone zone, const char *format)
{
    tm parts{};
    if (zone == TimeZone::Utc)
    {
        ::gmtime_r(&at, &parts);
    }
    else
    {
        ::localtime_r(&at, &parts);
    }
    char text[64];
    std::strftime(text, sizeof text, format, &parts);
    return text;
}

// The second of the clock the manager stamps lines with. std::time() reads a
// coarser clock, which can still show the second before at its turn.
time_t RealTimeSecond()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

// "+05:30" from strftime's "+0530".
std::string OffsetText(time_t at)
{
    const std::string compact = SecondText(at, TimeZone::Local, "%z");
    return compact.substr(0, 3) + ":" + compact.substr(3);
}

struct TextTimeCase
{
    const char *name;
    TimeZone zone;
    bool microseconds;
    bool offset;
    // The shape after the seconds: the fraction and the offset.
    const char *tail;
};

const TextTimeCase TextTimes[] = {
    {"LocalMilliseconds", TimeZone::Local, false, false, R"(\.\d{3})"},
    {"LocalMicroseconds", TimeZone::Local, true, false, R"(\.\d{6})"},
    {"LocalWithOffset", TimeZone::Local, false, true, R"(\.\d{3}[+-]\d\d:\d\d)"},
    {"UtcMilliseconds", TimeZone::Utc, false, false, R"(\.\d{3})"},
    {"UtcMicrosecondsWithOffset", TimeZone::Utc, true, true, R"(\.\d{6}Z)"},
};

using TextTimeTest = WithParam<TraceManagerTest, TextTimeCase>;

// In the process's own zone: the manager reads the offset of local time once
// per quarter hour, so a zone set in the middle of the process is not seen
// at once (TimeStampTest checks odd zones).
TEST_P(TextTimeTest, ShowsTheChosenZoneFractionAndOffset)
{
    const TextTimeCase &row = GetParam();
    DebugMgrOptions options = Options();
    options.line.timeZone = row.zone;
    options.line.timeMicroseconds = row.microseconds;
    options.line.timeOffset = row.offset;
    ASSERT_TRUE(StartManager(options));
    const time_t before = RealTimeSecond();
    ASSERT_TRUE(Trace("ModA SubB", PELM_LOG_INFO, "timed"));
    const time_t after = RealTimeSecond();
    FlushDebugMgr();

    const std::vector<std::string> lines = ReadLines(DefaultFile());
    ASSERT_THAT(lines, SizeIs(1));
    const std::regex shape(R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d))" + std::string(row.tail) +
                           R"( \[info\] \[ModA SubB\] timed$)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, shape)) << lines[0];
    const std::string second = match[1].str();
    EXPECT_TRUE(second == SecondText(before, row.zone, "%Y-%m-%d %H:%M:%S") ||
                second == SecondText(after, row.zone, "%Y-%m-%d %H:%M:%S"))
        << lines[0];
    if (row.offset && row.zone == TimeZone::Local)
    {
        EXPECT_NE(lines[0].find(OffsetText(before)), std::string::npos) << lines[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Times, TextTimeTest, ::testing::ValuesIn(TextTimes), RowName());

// The JSON lines written so far, each parsed by a strict parser (which
// refuses invalid UTF-8 and raw control characters); a line it refuses is a
// test failure.
std::vector<nlohmann::json> JsonLines(const std::filesystem::path &file)
{
    std::vector<nlohmann::json> parsed;
    for (const std::string &line : ReadLines(file))
    {
        try
        {
            parsed.push_back(nlohmann::json::parse(line));
        }
        catch (const nlohmann::json::exception &error)
        {
            ADD_FAILURE() << "not a JSON line (" << error.what() << "): " << line;
        }
    }
    return parsed;
}

struct JsonCase
{
    const char *name;
    std::string sender;
    std::string text;
    // The line as written, after the time, with {tid} for the id of the
    // thread that traced.
    std::string expected;
};

const JsonCase JsonCases[] = {
    {"Plain", "ModA SubB", "hello",
     R"("level":"info","sender":"ModA SubB","threadId":{tid},"text":"hello"})"},
    {"QuotesAndBackslashes", "Mod\"A\\", "say \"hi\" \\ bye",
     R"("level":"info","sender":"Mod\"A\\","threadId":{tid},"text":"say \"hi\" \\ bye"})"},
    {"LineBreaksStayInTheLine", "ModA", "one\ntwo\r\n",
     R"("level":"info","sender":"ModA","threadId":{tid},"text":"one\ntwo\r"})"},
    {"ControlBytesAndDel", "Mod\x01", "\t\b\f\x1b[31m\x7f",
     R"("level":"info","sender":"Mod\u0001","threadId":{tid},"text":"\t\b\f\u001b[31m\u007f"})"},
    {"Utf8Kept", "caf\xc3\xa9", "\xe2\x82\xac \xf0\x9f\x98\x80",
     "\"level\":\"info\",\"sender\":\"caf\xc3\xa9\",\"threadId\":{tid},\"text\":\"\xe2\x82\xac "
     "\xf0\x9f\x98\x80\"}"},
    {"InvalidBytesEscaped", "\xff", "\xc3 \xe2\x82 \xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80",
     R"("level":"info","sender":"\u00ff","threadId":{tid},"text":"\u00c3 \u00e2\u0082 \u00c0\u00af )"
     R"(\u00ed\u00a0\u0080 \u00f4\u0090\u0080\u0080"})"},
};

using JsonLineTest = WithParam<TraceManagerTest, JsonCase>;

TEST_P(JsonLineTest, IsOneValidJsonObjectWithEveryByteEscapedAsDocumented)
{
    DebugMgrOptions options = Options();
    options.line.format = LineFormat::JsonLines;
    options.line.timeZone = TimeZone::Utc;
    ASSERT_TRUE(StartManager(options));
    const JsonCase &row = GetParam();
    ASSERT_TRUE(Trace(row.sender, PELM_LOG_INFO, row.text.c_str()));
    FlushDebugMgr();

    const std::vector<std::string> lines = ReadLines(DefaultFile());
    ASSERT_THAT(lines, SizeIs(1));
    const std::regex shape(R"(^\{"time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z",(.*)$)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, shape)) << lines[0];
    std::string expected = row.expected;
    expected.replace(expected.find("{tid}"), 5, std::to_string(::gettid()));
    EXPECT_EQ(match[1].str(), expected);
    EXPECT_THAT(JsonLines(DefaultFile()), SizeIs(1));
}

INSTANTIATE_TEST_SUITE_P(Bytes, JsonLineTest, ::testing::ValuesIn(JsonCases), RowName());

using JsonLinesTest = TraceManagerTest;

TEST_F(JsonLinesTest, AnyBytesMakeLinesThatAStrictParserReads)
{
    DebugMgrOptions options = Options();
    options.line.format = LineFormat::JsonLines;
    ASSERT_TRUE(StartManager(options));
    std::mt19937 random(20261222);
    std::uniform_int_distribution<int> byte(1, 255);
    std::uniform_int_distribution<int> length(0, 40);
    constexpr int Traces = 2000;
    for (int i = 0; i < Traces; ++i)
    {
        std::string sender;
        std::string text;
        for (int n = length(random); n > 0; --n)
        {
            sender.push_back(static_cast<char>(byte(random)));
        }
        for (int n = length(random) * 4; n > 0; --n)
        {
            text.push_back(static_cast<char>(byte(random)));
        }
        ASSERT_TRUE(Trace(sender, PELM_LOG_WARNING, text.c_str()));
    }
    const std::vector<nlohmann::json> lines = JsonLines(DefaultFile());
    ASSERT_THAT(lines, SizeIs(Traces));
    for (const nlohmann::json &line : lines)
    {
        EXPECT_EQ(line.at("level"), "warning");
        EXPECT_TRUE(line.at("sender").is_string());
        EXPECT_TRUE(line.at("text").is_string());
    }
}

TEST_F(JsonLinesTest, FileModulesAndRedirectedTracesNameTheirFileModule)
{
    DebugMgrOptions options = Options();
    options.line.format = LineFormat::JsonLines;
    ASSERT_TRUE(StartManager(options));
    EXPECT_TRUE(AppTrace("ModA SubB", PELM_LOG_ERROR, "to orders", "orders"));
    EXPECT_FALSE(AppTrace("ModA SubB", PELM_LOG_INFO, "refused", "../up"));
    const std::string longName(200, 'n');
    EXPECT_FALSE(AppTrace("ModA SubB", PELM_LOG_INFO, "refused too", "/" + longName));
    FlushDebugMgr();

    const std::vector<nlohmann::json> module = JsonLines(ModuleFile("orders"));
    ASSERT_THAT(module, SizeIs(1));
    EXPECT_EQ(module[0].at("level"), "error");
    EXPECT_EQ(module[0].at("fileModule"), "orders");
    EXPECT_FALSE(module[0].contains("fileModuleState"));
    EXPECT_EQ(module[0].at("text"), "to orders");

    const std::vector<nlohmann::json> redirected = JsonLines(DefaultFile());
    ASSERT_THAT(redirected, SizeIs(2));
    EXPECT_EQ(redirected[0].at("fileModule"), "../up");
    EXPECT_EQ(redirected[0].at("fileModuleState"), "rejected");
    EXPECT_EQ(redirected[0].at("text"), "refused");
    // A long refused name is cut as the text format's marker cuts it.
    EXPECT_EQ(redirected[1].at("fileModule"), "/" + longName.substr(0, 127) + "...");
}

// A file module's name in a JSON line, in the file module's own file when
// the name is taken, else in the default destination's, marked refused.
struct JsonFileModuleCase
{
    const char *name;
    std::string fileModule;
    bool accepted;
    // The name as the parser gives it back: a byte that is not UTF-8 comes
    // back as the character of its value.
    std::string parsed;
};

const JsonFileModuleCase JsonFileModuleCases[] = {
    {"QuotesInATakenName", "say \"hi\"", true, "say \"hi\""},
    {"InvalidUtf8InATakenName", "caf\xe9", true, "caf\xc3\xa9"},
    {"RefusedForABackslash", "back\\slash\\", false, "back\\slash\\"},
    {"RefusedForControlBytes", "tab\tfeed\n\x01\x1b[0m\x7f", false, "tab\tfeed\n\x01\x1b[0m\x7f"},
    {"RefusedWithInvalidUtf8", "\xff\xc3\"/", false, "\xc3\xbf\xc3\x83\"/"},
};

using JsonFileModuleTest = WithParam<TraceManagerTest, JsonFileModuleCase>;

TEST_P(JsonFileModuleTest, TheLineParsesAndGivesTheNameBack)
{
    DebugMgrOptions options = Options();
    options.line.format = LineFormat::JsonLines;
    ASSERT_TRUE(StartManager(options));
    const JsonFileModuleCase &row = GetParam();
    EXPECT_EQ(AppTrace("Sender", PELM_LOG_INFO, "named", row.fileModule), row.accepted);
    FlushDebugMgr();

    const std::vector<nlohmann::json> lines =
        JsonLines(row.accepted ? ModuleFile(row.fileModule) : DefaultFile());
    ASSERT_THAT(lines, SizeIs(1));
    EXPECT_EQ(lines[0].at("fileModule"), row.parsed);
    if (row.accepted)
    {
        EXPECT_FALSE(lines[0].contains("fileModuleState"));
    }
    else
    {
        EXPECT_EQ(lines[0].value("fileModuleState", ""), "rejected");
    }
    EXPECT_EQ(lines[0].at("text"), "named");
}

INSTANTIATE_TEST_SUITE_P(Names, JsonFileModuleTest, ::testing::ValuesIn(JsonFileModuleCases),
                         RowName());

TEST_F(JsonLinesTest, StandardOutputTakesJsonLinesToo)
{
    DebugMgrOptions options = Options();
    options.destination = TraceDestination::StandardOutput;
    options.line.format = LineFormat::JsonLines;
    ::testing::internal::CaptureStdout();
    const bool started = StartManager(options);
    if (started)
    {
        Trace("ModA SubB", PELM_LOG_WARNING, "to stdout");
        ShutdownDebugMgr();
    }
    const std::string output = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(started);
    const nlohmann::json line = nlohmann::json::parse(output);
    EXPECT_EQ(line.at("text"), "to stdout");
    EXPECT_EQ(line.at("level"), "warning");
}

// The manager's own lines in the longest form of each format (the time to the
// microsecond with its offset, the thread id), about a sender of 60 KiB whose
// every byte each format escapes: a rate limit's notice stays within 1 KiB
// and still parses, on the default destination and in a file module's file
// whose name JSON lines show escaped.
struct OwnLineCase
{
    const char *name;
    LineFormat format;
    // Empty: the default destination.
    std::string fileModule;
};

const OwnLineCase OwnLineCases[] = {
    {"TextOnTheDefaultDestination", LineFormat::Text, ""},
    {"JsonOnTheDefaultDestination", LineFormat::JsonLines, ""},
    {"JsonInAFileModuleWithAnEscapedName", LineFormat::JsonLines,
     std::string(64, '"') + std::string(64, '\xff')},
};

using OwnLineTest = WithParam<TraceManagerTest, OwnLineCase>;

TEST_P(OwnLineTest, ARateLimitNoticeAboutAHugeSenderStaysWithin1KiB)
{
    const OwnLineCase &row = GetParam();
    DebugMgrOptions options = Options();
    options.line.format = row.format;
    options.line.timeMicroseconds = true;
    options.line.timeOffset = true;
    options.line.threadId = true;
    options.rateLimit = {{"", 1, std::chrono::hours(1)}};
    ASSERT_TRUE(StartManager(options));
    const std::string sender = "Huge " + std::string(60 * 1024, '"');
    for (int i = 0; i < 2; ++i)
    {
        if (row.fileModule.empty())
        {
            Trace(sender, PELM_LOG_INFO, "traced");
        }
        else
        {
            ASSERT_TRUE(AppTrace(sender, PELM_LOG_INFO, "traced", row.fileModule));
        }
    }
    ShutdownDebugMgr();

    const std::filesystem::path file =
        row.fileModule.empty() ? DefaultFile() : ModuleFile(row.fileModule);
    std::vector<std::string> notices;
    for (const std::string &line : ReadLines(file))
    {
        if (line.find("rate limit: held back 1 trace of") == std::string::npos)
        {
            continue;
        }
        notices.push_back(line);
        EXPECT_LE(line.size(), 1024U);
        if (row.format == LineFormat::JsonLines)
        {
            const nlohmann::json parsed = nlohmann::json::parse(line);
            EXPECT_EQ(parsed.at("sender"), "pelmbaseutil");
            EXPECT_THAT(parsed.at("text").get<std::string>(), ::testing::EndsWith("..."));
        }
        else
        {
            EXPECT_THAT(line, ::testing::EndsWith("..."));
        }
    }
    EXPECT_THAT(notices, SizeIs(1)) << "in " << file;
}

INSTANTIATE_TEST_SUITE_P(Formats, OwnLineTest, ::testing::ValuesIn(OwnLineCases), RowName());

} // namespace
} // namespace norv::testing

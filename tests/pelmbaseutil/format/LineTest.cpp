// The shape of one trace line and what happens to the text on its way there,
// the same through Trace (default destination) and AppTrace (file module).
#include "NamedRows.h"
#include "TraceManagerTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace norv::testing
{
namespace
{

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Field;

class LineTest : public TraceManagerTest
{
protected:
    void SetUp() override
    {
        TraceManagerTest::SetUp();
        ASSERT_TRUE(StartManager());
    }

    // Writes the trace both to the default destination and to a file module.
    static void WriteBoth(const std::string &sender, PelmLogLevel level, const char *text)
    {
        EXPECT_TRUE(Trace(sender, level, text));
        EXPECT_TRUE(AppTrace(sender, level, text, "module"));
    }

    // After shut-down: the raw lines of the default destination and of the
    // file module.
    std::vector<std::vector<std::string>> LinesOfBoth() const
    {
        ShutdownDebugMgr();
        return {ReadLines(DefaultFile()), ReadLines(ModuleFile("module"))};
    }
};

TEST_F(LineTest, LineHoldsTimeLevelSenderAndText)
{
    WriteBoth("ModA SubB", PELM_LOG_ERROR, "first");
    WriteBoth("ModA SubB", PELM_LOG_WARNING, "second");
    WriteBoth("Other", PELM_LOG_INFO, "third");
    // Levels below the known range count as the most severe.
    WriteBoth("Other", static_cast<PelmLogLevel>(0), "fourth");

    const std::vector<std::vector<std::string>> expected = {{"error", "ModA SubB", "first"},
                                                            {"warning", "ModA SubB", "second"},
                                                            {"info", "Other", "third"},
                                                            {"error", "Other", "fourth"}};
    for (const std::vector<std::string> &rawLines : LinesOfBoth())
    {
        const std::vector<TraceLine> lines = ParseTraceLines(rawLines);
        ASSERT_EQ(lines.size(), expected.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
        {
            EXPECT_EQ((std::vector<std::string>{lines[i].level, lines[i].sender, lines[i].text}),
                      expected[i]);
        }
    }
}

TEST_F(LineTest, NullTextIsWrittenAsEmpty)
{
    WriteBoth("Sender", PELM_LOG_INFO, nullptr);
    for (const std::vector<std::string> &rawLines : LinesOfBoth())
    {
        EXPECT_THAT(ParseTraceLines(rawLines), ElementsAre(HasText("")));
    }
}

TEST_F(LineTest, VeryLongTextLandsWhole)
{
    std::string text(std::size_t{1} << 20, ' ');
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        text[i] = static_cast<char>('a' + i % 26);
    }
    WriteBoth("Sender", PELM_LOG_INFO, text.c_str());
    for (const std::vector<std::string> &rawLines : LinesOfBoth())
    {
        EXPECT_THAT(ParseTraceLines(rawLines), ElementsAre(HasText(text)));
    }
}

struct TextCase
{
    const char *name;
    std::string text;
    // The text of the trace line, then any further raw lines it produced.
    std::vector<std::string> lines;
};

using TextTest = WithParam<LineTest, TextCase>;

TEST_P(TextTest, TextIsWrittenAsGiven)
{
    WriteBoth("Sender", PELM_LOG_INFO, GetParam().text.c_str());
    for (const std::vector<std::string> &rawLines : LinesOfBoth())
    {
        ASSERT_EQ(rawLines.size(), GetParam().lines.size());
        const std::vector<TraceLine> first = ParseTraceLines({rawLines.front()});
        ASSERT_EQ(first.size(), 1U);
        std::vector<std::string> written = rawLines;
        written.front() = first.front().text;
        EXPECT_THAT(written, ElementsAreArray(GetParam().lines));
        EXPECT_EQ(first.front().sender, "Sender");
    }
}

TEST_F(LineTest, ControlBytesInTheSenderAreEscapedOnItsLine)
{
    WriteBoth("Mod\nA\x1b Sub\r", PELM_LOG_INFO, "text");
    for (const std::vector<std::string> &rawLines : LinesOfBoth())
    {
        EXPECT_THAT(ParseTraceLines(rawLines),
                    ElementsAre(AllOf(Field(&TraceLine::sender, "Mod\\x0aA\\x1b Sub\\x0d"),
                                      HasText("text"))));
    }
}

// Long texts are scanned for control bytes several bytes at a time: each
// byte value, at each position of a text longer than one such step, is
// escaped exactly when it is a control byte. (The line feed, which starts a
// continuation line, has rows of its own above.)
TEST_F(LineTest, EveryByteIsEscapedOrKeptWhereverItStands)
{
    const std::string plain = "0123456789abcdefghijklmn";
    std::vector<std::string> expected;
    for (int value = 1; value < 256; ++value)
    {
        const char byte = static_cast<char>(value);
        if (byte == '\n')
        {
            continue;
        }
        const bool control = value < 0x20 || value == 0x7f;
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\x%02x", value);
        for (std::size_t position = 0; position < plain.size(); ++position)
        {
            std::string text = plain;
            text[position] = byte;
            WriteBoth("Sender", PELM_LOG_INFO, text.c_str());
            expected.push_back(plain.substr(0, position) +
                               (control ? std::string(escape) : std::string(1, byte)) +
                               plain.substr(position + 1));
        }
    }
    for (const std::vector<std::string> &rawLines : LinesOfBoth())
    {
        std::vector<std::string> texts;
        for (const TraceLine &line : ParseTraceLines(rawLines))
        {
            texts.push_back(line.text);
        }
        EXPECT_EQ(texts, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextTest,
    ::testing::Values(
        TextCase{"Plain", "plain text", {"plain text"}}, TextCase{"Empty", "", {""}},
        TextCase{"TrailingLineFeedIsDropped", "ends here\n", {"ends here"}},
        TextCase{"OnlyALineFeed", "\n", {""}},
        TextCase{"OnlyOneTrailingLineFeedIsDropped", "two\n\n", {"two", "    "}},
        TextCase{"InnerLineFeedStartsAContinuationLine", "one\ntwo", {"one", "    two"}},
        TextCase{"ForgedLineBecomesAContinuationLine",
                 "x\n2026-01-01 00:00:00.000 [error] [Other] forged",
                 {"x", "    2026-01-01 00:00:00.000 [error] [Other] forged"}},
        TextCase{"CarriageReturnIsEscaped", "dos\r\n", {"dos\\x0d"}},
        TextCase{"EscapeSequenceIsEscaped", "\x1b[31mred\x1b[0m", {"\\x1b[31mred\\x1b[0m"}},
        TextCase{"TabAndDeleteAreEscaped", "a\tb\x7f", {"a\\x09b\\x7f"}},
        TextCase{"InvalidUtf8", "bad \xff\xfe\xc3 bytes", {"bad \xff\xfe\xc3 bytes"}},
        TextCase{"FormatBraces", "{} {0} {:x} %s %v", {"{} {0} {:x} %s %v"}}),
    RowName());

} // namespace
} // namespace norv::testing

// The ring of recent lines itself: what a crash report writes from it, that
// the next error line still finds the lines it wrote, which lines it keeps
// within its bytes, and how it cuts a long line.
#include "destinations/RecentLines.h"

#include "NamedRows.h"
#include "TraceLines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace norv::testing
{
namespace
{

using pelmbaseutil::LineFormat;
using pelmbaseutil::LineStyle;
using pelmbaseutil::RecentLines;
using pelmbaseutil::TraceLineParts;
using ::testing::ElementsAre;

const timespec Time{1767225600, 0};

// Collects bytes until read() returns 0 or fails. The descriptor has to be non-blocking: on a
// blocking pipe whose write end is still open, the last read would wait for good.
std::string ReadAvailable(int fd)
{
    std::string bytes;
    char chunk[4096];
    for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;)
    {
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
}

// What a crash report writes of ring's lines.
std::string WrittenForACrash(RecentLines &ring)
{
    int pipeFds[2];
    EXPECT_EQ(::pipe2(pipeFds, O_NONBLOCK), 0);
    // Larger than the ring's bytes, so that every line fits.
    EXPECT_GT(::fcntl(pipeFds[1], F_SETPIPE_SZ, 2 * RecentLines::kMaxBytes), 0);
    ring.WriteKeptLinesTo(pipeFds[1]);
    std::string written = ReadAvailable(pipeFds[0]);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return written;
}

// What an error line finds kept before it, which is then gone.
std::string WrittenBeforeAnError(RecentLines &ring, const LineStyle &style)
{
    pelmbaseutil::TraceLine error(style, Time,
                                  TraceLineParts{PELM_LOG_ERROR, "Sender", "failed", {}, {}});
    const std::size_t errorSize = error.Size();
    std::string written;
    ring.WriteAfterKeptLines(error,
                             [&written](const pelmbaseutil::TraceLine &line)
                             {
                                 pelmbaseutil::AppendTraceLine(written, line);
                                 return true;
                             });
    written.resize(written.size() - errorSize);
    return written;
}

TEST(RecentLinesRingTest, ACrashReportWritesTheLastNOldestFirstAndKeepsThem)
{
    RecentLines ring(3);
    const LineStyle style;
    const timespec time = Time;
    const std::string texts[] = {"one", "two", "three", "four", "five"};
    for (const std::string &text : texts)
    {
        ring.Keep(style, time, TraceLineParts{PELM_LOG_INFO, "Sender", text, {}, {}});
    }
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_NONBLOCK), 0);
    ring.WriteKeptLinesTo(pipeFds[1]);
    const std::vector<std::string> written = SplitLines(ReadAvailable(pipeFds[0]));
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);

    ASSERT_EQ(written.size(), 3U);
    for (std::size_t i = 0; i < written.size(); ++i)
    {
        EXPECT_THAT(written[i], ::testing::EndsWith(" [recent] [info] [Sender] " + texts[i + 2]));
    }

    pelmbaseutil::TraceLine error(style, time,
                                  TraceLineParts{PELM_LOG_ERROR, "Sender", "failed", {}, {}});
    std::string afterCrash;
    ring.WriteAfterKeptLines(error,
                             [&afterCrash](const pelmbaseutil::TraceLine &line)
                             {
                                 pelmbaseutil::AppendTraceLine(afterCrash, line);
                                 return true;
                             });
    EXPECT_THAT(SplitLines(afterCrash),
                ElementsAre(written[0], written[1], written[2],
                            ::testing::EndsWith(" [error] [Sender] failed")));
}

struct BytesCase
{
    const char *name;
    std::size_t recentLines;
    std::size_t lines;
    // The text of each line: its number and this many bytes, plus up to
    // vary more, different from line to line.
    std::size_t textBytes;
    std::size_t vary;
};

const BytesCase BytesCases[] = {
    {"AllOfFewShortLines", 100, 10, 100, 0},
    {"TheLastNOfShortLines", 100, 1000, 100, 0},
    {"TheNewestThatFitOfLongLines", 1000, 300, 8000, 0},
    {"TheNewestThatFitOfLongLinesManyTimesRound", 10000, 5000, 3000, 0},
    {"TheNewestThatFitOfLinesOfManySizes", 10000, 3000, 100, 16000},
};

using RecentLinesBytesTest = ::testing::TestWithParam<BytesCase>;

TEST_P(RecentLinesBytesTest, KeepsTheNewestLinesWithinItsBytesOldestFirst)
{
    const BytesCase &row = GetParam();
    RecentLines ring(row.recentLines);
    const LineStyle style;
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < row.lines; ++i)
    {
        char number[32];
        std::snprintf(number, sizeof number, "%06zu ", i);
        const std::size_t more = row.vary == 0 ? 0 : i * 7919 % row.vary;
        texts.push_back(number + std::string(row.textBytes + more, 'x'));
        ring.Keep(style, Time, TraceLineParts{PELM_LOG_INFO, "Sender", texts.back(), {}, {}});
    }
    // Both ways out of the ring write the same, the crash report's first,
    // since it leaves the lines kept.
    const std::string forACrash = WrittenForACrash(ring);
    const std::string kept = WrittenBeforeAnError(ring, style);
    EXPECT_EQ(forACrash, kept);

    const std::vector<std::string> lines = SplitLines(kept);
    ASSERT_FALSE(lines.empty());
    ASSERT_LE(lines.size(), row.lines);
    const std::size_t first = row.lines - lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        ASSERT_THAT(lines[i], ::testing::EndsWith(" [recent] [info] [Sender] " + texts[first + i]))
            << "line " << i;
    }
    EXPECT_LE(kept.size(), RecentLines::kMaxBytes);
    if (lines.size() == row.lines || lines.size() == row.recentLines)
    {
        return;
    }
    // Lines were dropped for their bytes: the newest of them, and at most
    // one longest line of bytes left over at the end of the ring, would not
    // have fit besides.
    const std::size_t lineOverhead = lines.back().size() + 1 - texts.back().size();
    EXPECT_GT(kept.size() + lineOverhead + texts[first - 1].size() + RecentLines::kMaxLineBytes,
              RecentLines::kMaxBytes);
    if (row.vary == 0)
    {
        EXPECT_EQ(lines.size(), RecentLines::kMaxBytes / (lines.back().size() + 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, RecentLinesBytesTest, ::testing::ValuesIn(BytesCases), RowName());

struct CutCase
{
    const char *name;
    LineFormat format;
    // One character, repeated far past the longest line.
    std::string character;
    // How the line shows it, read back (JSON lines parsed).
    std::string shown;
};

const CutCase CutCases[] = {
    {"PlainText", LineFormat::Text, "x", "x"},
    {"TwoByteCharacters", LineFormat::Text, "\xc3\xa9", "\xc3\xa9"},
    {"FourByteCharactersInJson", LineFormat::JsonLines, "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    {"ControlBytes", LineFormat::Text, "\x01", "\\x01"},
    {"ControlBytesInJson", LineFormat::JsonLines, "\x01", "\x01"},
    {"LineFeeds", LineFormat::Text, "\n", "\n"},
    // Written \u00ff, which stands for the byte.
    {"BytesThatAreNoUtf8InJson", LineFormat::JsonLines, "\xff", "\xc3\xbf"},
};

using RecentLineCutTest = ::testing::TestWithParam<CutCase>;

TEST_P(RecentLineCutTest, ALongLineIsCutAtACharacterWithTheMarkAsLateAsItFits)
{
    const CutCase &row = GetParam();
    LineStyle style;
    style.format = row.format;
    RecentLines ring(1);
    const std::string start = "start ";
    std::string text = start;
    for (std::size_t i = 0; i < RecentLines::kMaxLineBytes; ++i)
    {
        text += row.character;
    }
    ring.Keep(style, Time, TraceLineParts{PELM_LOG_INFO, "Sender", text, {}, {}});
    const std::string kept = WrittenBeforeAnError(ring, style);
    EXPECT_LE(kept.size(), RecentLines::kMaxLineBytes);

    std::string shown;
    if (row.format == LineFormat::JsonLines)
    {
        // Throws on a cut escape or UTF-8 sequence.
        shown = nlohmann::json::parse(kept)["text"];
    }
    else
    {
        // The mark of recent lines, between the time and the level.
        std::vector<std::string> lines = SplitLines(kept);
        ASSERT_FALSE(lines.empty());
        lines[0].erase(23, std::string(" [recent]").size());
        const std::vector<TraceLine> parsed = ParseTraceLines(lines);
        ASSERT_EQ(parsed.size(), 1U);
        shown = parsed[0].text;
    }
    ASSERT_THAT(shown, ::testing::EndsWith(std::string(RecentLines::kCutMark)));
    const std::string body = shown.substr(0, shown.size() - RecentLines::kCutMark.size());
    ASSERT_THAT(body, ::testing::StartsWith(start));
    const std::size_t characters = (body.size() - start.size()) / row.shown.size();
    std::string whole = start;
    for (std::size_t i = 0; i < characters; ++i)
    {
        whole += row.shown;
    }
    // Not EXPECT_EQ: the texts are long.
    EXPECT_TRUE(body == whole) << "cut inside a character or an escape";

    // One more character and the line would be too long.
    std::string longer = text.substr(0, start.size() + (characters + 1) * row.character.size());
    longer += RecentLines::kCutMark;
    const pelmbaseutil::TraceLine oneMore(
        style, Time, TraceLineParts{PELM_LOG_INFO, "Sender", longer, {}, {}}, true);
    EXPECT_GT(oneMore.Size(), RecentLines::kMaxLineBytes);
}

INSTANTIATE_TEST_SUITE_P(Rows, RecentLineCutTest, ::testing::ValuesIn(CutCases), RowName());

TEST(RecentLinesRingTest, ALineTooLongEvenWithoutItsTextIsNotKept)
{
    RecentLines ring(3);
    const LineStyle style;
    const std::string longSender(RecentLines::kMaxLineBytes, 's');
    ring.Keep(style, Time, TraceLineParts{PELM_LOG_INFO, "Sender", "kept", {}, {}});
    ring.Keep(style, Time, TraceLineParts{PELM_LOG_INFO, longSender, "not kept", {}, {}});
    EXPECT_THAT(SplitLines(WrittenBeforeAnError(ring, style)),
                ElementsAre(::testing::EndsWith(" [recent] [info] [Sender] kept")));
}

} // namespace
} // namespace norv::testing

// The recent lines before an error: the traces that the levels drop are kept,
// the last recentLines of them per destination, and written before the next
// error line to that destination (not a warning), oldest first, each marked;
// a long one cut, with a mark; a forked child keeps only its own.
#include "ChildProcess.h"
#include "NamedRows.h"
#include "TraceManagerTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace norv::testing
{
namespace
{

using pelmbaseutil::LineFormat;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Matcher;

// A line as read back: whether it is marked as a recent line, its level and
// its text.
struct SeenLine
{
    bool recent = false;
    std::string level;
    std::string text;

    // Lets the container matchers compare whole lines.
    bool operator==(const SeenLine &other) const
    {
        return recent == other.recent && level == other.level && text == other.text;
    }
};

// Makes a failed comparison readable: a marked line prints as recent info "dropped 4".
std::ostream &operator<<(std::ostream &out, const SeenLine &line)
{
    return out << (line.recent ? "recent " : "") << line.level << " \"" << line.text << "\"";
}

// A kept line of the level info whose text is the start of text, then the
// mark of a cut.
MATCHER_P(IsKeptCutOf, text, "a recent info line cut from the text")
{
    const std::string_view mark = "...";
    const std::string_view shown = arg.text;
    return arg.recent && arg.level == "info" && shown.size() >= mark.size() &&
           shown.substr(shown.size() - mark.size()) == mark &&
           shown.size() - mark.size() < std::string_view(text).size() &&
           std::string_view(text).substr(0, shown.size() - mark.size()) ==
               shown.substr(0, shown.size() - mark.size());
}

// The "YYYY-MM-DD HH:MM:SS.mmm" time that starts a text line.
constexpr std::size_t kTextTimeSize = 23;
// The leading blank belongs to the mark, so removing it turns "<time> [recent] [info]" into
// "<time> [info]", the form of an ordinary line.
constexpr std::string_view kRecentMark = " [recent]";

// Turns a trace file into comparable lines, whichever format it was written in. The mark is taken
// out of a text line before parsing, so marked and ordinary lines go through the same parser.
std::vector<SeenLine> ReadSeenLines(const std::filesystem::path &file, LineFormat format)
{
    std::vector<SeenLine> seen;
    for (std::string line : ReadLines(file))
    {
        if (format == LineFormat::JsonLines)
        {
            const nlohmann::json parsed = nlohmann::json::parse(line);
            // In JSON the mark is a key that ordinary lines do not have, so its presence decides;
            // a value other than true is a failure.
            const bool recent = parsed.contains("recent");
            if (recent)
            {
                EXPECT_EQ(parsed["recent"], true) << line;
            }
            seen.push_back(SeenLine{recent, parsed["level"], parsed["text"]});
            continue;
        }
        // Looks directly behind the time and nowhere else, so "[recent]" as a sender or inside the
        // text does not count as the mark.
        const bool recent = line.compare(kTextTimeSize, kRecentMark.size(), kRecentMark) == 0;
        if (recent)
        {
            line.erase(kTextTimeSize, kRecentMark.size());
        }
        const std::optional<TraceLine> parsed = ParseTraceLine(line);
        if (!parsed)
        {
            // A line that does not parse fails the test but is skipped, so that the remaining
            // lines are still compared.
            ADD_FAILURE() << "not a trace line: " << line;
            continue;
        }
        seen.push_back(SeenLine{recent, parsed->level, parsed->text});
    }
    return seen;
}

enum class Target
{
    DefaultFile,
    FileModule
};

struct RecentCase
{
    const char *name;
    std::size_t recentLines;
    int droppedLines;
    bool error;
    Target target;
    LineFormat format;
    // Bytes added to each dropped text: far more than a kept line takes.
    std::size_t longText = 0;
    // Dropped after the first error, before the second.
    int droppedBetweenErrors = 0;
};

const RecentCase RecentCases[] = {
    {"NoneKeptWithZero", 0, 3, true, Target::DefaultFile, LineFormat::Text},
    {"OneNothingDropped", 1, 0, true, Target::DefaultFile, LineFormat::Text},
    {"OneExactlyOneDropped", 1, 1, true, Target::DefaultFile, LineFormat::Text},
    {"OneOfMoreDropped", 1, 3, true, Target::DefaultFile, LineFormat::Text},
    {"ThreeFewerDropped", 3, 2, true, Target::DefaultFile, LineFormat::Text},
    {"ThreeExactlyThreeDropped", 3, 3, true, Target::DefaultFile, LineFormat::Text},
    {"ThreeOfMoreDropped", 3, 7, true, Target::DefaultFile, LineFormat::Text},
    {"ThreeWithoutAnError", 3, 7, false, Target::DefaultFile, LineFormat::Text},
    {"ThreeOfMoreDroppedInJson", 3, 7, true, Target::DefaultFile, LineFormat::JsonLines},
    {"FileModuleThreeOfMoreDropped", 3, 7, true, Target::FileModule, LineFormat::Text},
    {"FileModuleThreeWithoutAnError", 3, 7, false, Target::FileModule, LineFormat::Text},
    {"FileModuleOneOfMoreDroppedInJson", 1, 3, true, Target::FileModule, LineFormat::JsonLines},
    {"LongLinesCutWithTheMark", 3, 5, true, Target::DefaultFile, LineFormat::Text, 100000},
    {"FileModuleLongLinesCutWithTheMarkInJson", 3, 5, true, Target::FileModule,
     LineFormat::JsonLines, 100000},
    {"ThreeFewerDroppedBetweenTwoErrors", 3, 7, true, Target::DefaultFile, LineFormat::Text, 0, 2},
};

using RecentLinesTest = WithParam<TraceManagerTest, RecentCase>;

TEST_P(RecentLinesTest, DroppedLinesBeforeAnErrorAppearBeforeItMarkedAtMostN)
{
    const RecentCase &row = GetParam();
    DebugMgrOptions options = Options();
    options.levels.minimum = PELM_LOG_WARNING;
    options.line.recentLines = row.recentLines;
    options.line.format = row.format;
    ASSERT_TRUE(StartManager(options));
    const auto trace = [&row](PelmLogLevel level, const std::string &text)
    {
        return row.target == Target::DefaultFile
                   ? Trace("Sender", level, text.c_str())
                   : AppTrace("Sender", level, text.c_str(), "Module");
    };
    std::vector<Matcher<SeenLine>> expected;
    const auto drop = [&](const std::string &what, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const std::string text = what + std::to_string(i) + std::string(row.longText, 'x');
            EXPECT_TRUE(trace(PELM_LOG_INFO, text));
            if (row.error && i >= count - static_cast<int>(row.recentLines))
            {
                expected.push_back(row.longText > 0 ? Matcher<SeenLine>(IsKeptCutOf(text))
                                                    : SeenLine{true, "info", text});
            }
        }
    };
    drop("dropped ", row.droppedLines);
    if (row.error)
    {
        // The second error finds the kept lines written already: it has only
        // those dropped since before it.
        EXPECT_TRUE(trace(PELM_LOG_ERROR, "the first error"));
        expected.push_back(SeenLine{false, "error", "the first error"});
        drop("dropped between ", row.droppedBetweenErrors);
        EXPECT_TRUE(trace(PELM_LOG_ERROR, "the second error"));
        expected.push_back(SeenLine{false, "error", "the second error"});
    }
    ShutdownDebugMgr();

    const std::filesystem::path file =
        row.target == Target::DefaultFile ? DefaultFile() : ModuleFile("Module");
    EXPECT_THAT(ReadSeenLines(file, row.format), ElementsAreArray(expected));
}

INSTANTIATE_TEST_SUITE_P(Rows, RecentLinesTest, ::testing::ValuesIn(RecentCases), RowName());

// Info traces dropped, the last three kept.
class RecentLinesOfEachDestinationTest : public TraceManagerTest
{
protected:
    DebugMgrOptions Options() const override
    {
        DebugMgrOptions options = TraceManagerTest::Options();
        options.levels.minimum = PELM_LOG_WARNING;
        options.line.recentLines = 3;
        return options;
    }
};

TEST_F(RecentLinesOfEachDestinationTest, AnErrorWritesOnlyItsOwnDestinationsLines)
{
    ASSERT_TRUE(StartManager());
    EXPECT_TRUE(Trace("Sender", PELM_LOG_INFO, "dropped for the default file"));
    EXPECT_TRUE(AppTrace("Sender", PELM_LOG_INFO, "dropped for A", "ModuleA"));
    EXPECT_TRUE(AppTrace("Sender", PELM_LOG_INFO, "dropped for B", "ModuleB"));
    EXPECT_TRUE(AppTrace("Sender", PELM_LOG_ERROR, "an error in B", "ModuleB"));
    ShutdownDebugMgr();

    EXPECT_THAT(ReadSeenLines(ModuleFile("ModuleB"), LineFormat::Text),
                ElementsAre(SeenLine{true, "info", "dropped for B"},
                            SeenLine{false, "error", "an error in B"}));
    EXPECT_THAT(ReadLines(ModuleFile("ModuleA")), IsEmpty());
    EXPECT_THAT(ReadLines(DefaultFile()), IsEmpty());
}

TEST_F(RecentLinesOfEachDestinationTest, AWarningBringsNoKeptLinesOnlyAnErrorDoes)
{
    ASSERT_TRUE(StartManager());
    EXPECT_TRUE(Trace("Sender", PELM_LOG_INFO, "dropped 1"));
    EXPECT_TRUE(Trace("Sender", PELM_LOG_INFO, "dropped 2"));
    EXPECT_TRUE(Trace("Sender", PELM_LOG_WARNING, "a warning"));
    EXPECT_TRUE(Trace("Sender", PELM_LOG_ERROR, "an error"));
    ShutdownDebugMgr();

    EXPECT_THAT(
        ReadSeenLines(DefaultFile(), LineFormat::Text),
        ElementsAre(SeenLine{false, "warning", "a warning"}, SeenLine{true, "info", "dropped 1"},
                    SeenLine{true, "info", "dropped 2"}, SeenLine{false, "error", "an error"}));
}

TEST_F(RecentLinesOfEachDestinationTest, AForkedChildsErrorCarriesOnlyWhatTheChildDropped)
{
    ASSERT_TRUE(StartManager());
    EXPECT_TRUE(Trace("Sender", PELM_LOG_INFO, "dropped by the parent"));
    const ChildEnd end = RunInChild(
        []
        {
            const bool traced = Trace("Sender", PELM_LOG_INFO, "dropped by the child") &&
                                Trace("Sender", PELM_LOG_ERROR, "the child's error");
            return traced ? 0 : 1;
        });
    EXPECT_EQ(end.exitStatus, 0) << Describe(end);
    EXPECT_TRUE(Trace("Sender", PELM_LOG_ERROR, "the parent's error"));
    ShutdownDebugMgr();

    EXPECT_THAT(ReadSeenLines(DefaultFile(), LineFormat::Text),
                ElementsAre(SeenLine{true, "info", "dropped by the child"},
                            SeenLine{false, "error", "the child's error"},
                            SeenLine{true, "info", "dropped by the parent"},
                            SeenLine{false, "error", "the parent's error"}));
}

TEST_F(RecentLinesOfEachDestinationTest, NoSenderOrTextForgesTheMark)
{
    ASSERT_TRUE(StartManager());
    EXPECT_TRUE(Trace("recent", PELM_LOG_WARNING, "[recent] [warning] forged"));
    EXPECT_TRUE(Trace("recent", PELM_LOG_ERROR, "[recent] forged too"));
    ShutdownDebugMgr();

    EXPECT_THAT(ReadSeenLines(DefaultFile(), LineFormat::Text),
                ElementsAre(SeenLine{false, "warning", "[recent] [warning] forged"},
                            SeenLine{false, "error", "[recent] forged too"}));
}

TEST_F(RecentLinesOfEachDestinationTest, ThreadsKeepingAndFailingAtOnceKeepEveryLineWhole)
{
    constexpr int kThreads = 4;
    constexpr int kTraces = 200;
    constexpr std::size_t kKept = 5;
    DebugMgrOptions options = Options();
    options.line.recentLines = kKept;
    ASSERT_TRUE(StartManager(options));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [t]
            {
                for (int i = 0; i < kTraces; ++i)
                {
                    const std::string text = std::to_string(t) + " " + std::to_string(i);
                    Trace("Sender", i % 10 == 9 ? PELM_LOG_ERROR : PELM_LOG_INFO, text.c_str());
                }
            });
    }
    for (std::thread &thread : threads)
    {
        thread.join();
    }
    ShutdownDebugMgr();

    int errors = 0;
    std::size_t recentInARow = 0;
    for (const SeenLine &line : ReadSeenLines(DefaultFile(), LineFormat::Text))
    {
        EXPECT_EQ(line.recent, line.level == "info") << line;
        recentInARow = line.recent ? recentInARow + 1 : 0;
        EXPECT_LE(recentInARow, kKept);
        errors += line.level == "error" ? 1 : 0;
    }
    EXPECT_EQ(errors, kThreads * kTraces / 10);
}

} // namespace
} // namespace norv::testing

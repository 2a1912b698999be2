// Standard error as the journal's stream: when JOURNAL_STREAM names the file
// that standard error is, every physical line starts with the sd-daemon
// prefix of its level; otherwise lines are as they always are.
#include "NamedRows.h"
#include "TraceManagerTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace norv::testing
{
namespace
{

using pelmbaseutil::LineFormat;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;

// What JOURNAL_STREAM says, given the device and inode of standard error.
struct JournalCase
{
    const char *name;
    std::string (*variable)(const struct stat &standardError);
    bool prefixed;
};

std::string Matching(const struct stat &standardError)
{
    return std::to_string(standardError.st_dev) + ":" + std::to_string(standardError.st_ino);
}

const JournalCase JournalCases[] = {
    {"NamesStandardError", Matching, true},
    {"NamesAnotherInode",
     [](const struct stat &standardError) {
         return std::to_string(standardError.st_dev) + ":" +
                std::to_string(standardError.st_ino + 1);
     },
     false},
    {"NamesAnotherDevice",
     [](const struct stat &standardError) {
         return std::to_string(standardError.st_dev + 1) + ":" +
                std::to_string(standardError.st_ino);
     },
     false},
    {"Malformed", [](const struct stat &standardError) { return Matching(standardError) + "x"; },
     false},
    {"Empty", [](const struct stat &) { return std::string(); }, false},
};

// Sets or removes JOURNAL_STREAM for one test.
class JournalStreamTest : public WithParam<TraceManagerTest, JournalCase>
{
protected:
    // The expected start of a line of level: its prefix when on the journal.
    std::string Start(const char *level) const
    {
        return GetParam().prefixed ? "<" + std::string(level) + ">" : std::string();
    }

    void TearDown() override
    {
        ::unsetenv("JOURNAL_STREAM");
        TraceManagerTest::TearDown();
    }
};

// Traces at every level, a multi-line one among them, while standard error
// is captured in a file that JOURNAL_STREAM may name.
std::string TracedToStandardError(const JournalCase &row, LineFormat format)
{
    ::testing::internal::CaptureStderr();
    struct stat standardError
    {
    };
    ::fstat(STDERR_FILENO, &standardError);
    ::setenv("JOURNAL_STREAM", row.variable(standardError).c_str(), 1);
    DebugMgrOptions options;
    options.line.format = format;
    const bool started = InitDebugMgr(options);
    if (started)
    {
        PelmDebugMgr::Instance()->Trace("ModA", PELM_LOG_ERROR, "failed", nullptr, false, false);
        PelmDebugMgr::Instance()->Trace("ModA", PELM_LOG_WARNING, "odd", nullptr, false, false);
        PelmDebugMgr::Instance()->Trace("ModA", PELM_LOG_INFO, "one\ntwo", nullptr, false, false);
        ShutdownDebugMgr();
    }
    const std::string output = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(started);
    return output;
}

TEST_P(JournalStreamTest, TextLinesCarryTheirLevelOnlyOnTheJournal)
{
    const std::string output = TracedToStandardError(GetParam(), LineFormat::Text);
    const std::string time = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}[.][0-9]{3}";
    EXPECT_THAT(SplitLines(output),
                ElementsAre(MatchesRegex(Start("3") + time + " \\[error\\] \\[ModA\\] failed"),
                            MatchesRegex(Start("4") + time + " \\[warning\\] \\[ModA\\] odd"),
                            MatchesRegex(Start("6") + time + " \\[info\\] \\[ModA\\] one"),
                            Start("6") + "    two"))
        << output;
}

TEST_P(JournalStreamTest, JsonLinesCarryTheirLevelOnlyOnTheJournal)
{
    const std::string output = TracedToStandardError(GetParam(), LineFormat::JsonLines);
    EXPECT_THAT(SplitLines(output),
                ElementsAre(MatchesRegex(Start("3") + "[{].*\"text\":\"failed\"[}]"),
                            MatchesRegex(Start("4") + "[{].*\"text\":\"odd\"[}]"),
                            MatchesRegex(Start("6") + "[{].*\"text\":\"one[\\\\]ntwo\"[}]")))
        << output;
}

INSTANTIATE_TEST_SUITE_P(Variables, JournalStreamTest, ::testing::ValuesIn(JournalCases),
                         RowName());

} // namespace
} // namespace norv::testing

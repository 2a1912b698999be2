// A file that reaches the process's file size limit (RLIMIT_FSIZE): the host
// lives, whether SIGXFSZ is at its default or ignored, the lines that would
// pass the limit are lost, counted and told, and no line is left torn.
#include "ChildFindings.h"
#include "ChildProcess.h"
#include "NamedRows.h"
#include "TraceManagerTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace norv::testing
{
namespace
{

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::Field;
using ::testing::HasSubstr;
using ::testing::Le;
using ::testing::StartsWith;

constexpr rlim_t Limit = 8 * 1024;
// About 100 bytes each: 200 of them pass the limit.
constexpr int Traces = 200;

std::string Text(int i)
{
    return "line " + std::to_string(i) + " " + std::string(60, '.');
}

// A line that meets the limit exactly, or passes it by a byte.
struct ExactLimitCase
{
    const char *name;
    std::size_t bytesPastTheLimit;
    bool written;
};

const ExactLimitCase ExactLimitCases[] = {
    {"FillsTheFileToTheLimit", 0, true},
    {"PassesTheLimitByOneByte", 1, false},
};

using ExactLimitTest = WithParam<TraceManagerTest, ExactLimitCase>;

TEST_P(ExactLimitTest, AWriteUpToTheLimitIsWrittenAndOneBytePastItIsNot)
{
    // The room the limit leaves after the first line, for the second.
    constexpr rlim_t Room = 4096;
    const ExactLimitCase &row = GetParam();
    const ChildFindings findings(Root() / "findings.txt");
    const ChildEnd end = RunInChild(
        [&]
        {
            // A write past the limit would end the child by SIGXFSZ.
            std::signal(SIGXFSZ, SIG_DFL);
            const int err = ::open((Root() / "stderr.txt").c_str(), O_WRONLY | O_CREAT, 0600);
            ::dup2(err, STDERR_FILENO);
            const std::string first = "first";
            if (!StartManager() || !Trace("Sender", PELM_LOG_INFO, first.c_str()))
            {
                return 2;
            }
            // Every line is its text and the same number of bytes around it.
            const auto firstLine = static_cast<rlim_t>(std::filesystem::file_size(DefaultFile()));
            const rlim_t aroundText = firstLine - first.size();
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = firstLine + Room;
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            {
                return 3;
            }
            // The limit is read when the file opens.
            pelmbaseutil::ReopenDebugMgr();
            const std::string text(Room - aroundText + row.bytesPastTheLimit, 'x');
            const bool returned = Trace("Sender", PELM_LOG_INFO, text.c_str());
            findings.Note("returned", returned ? "true" : "false");
            findings.Note("limit", std::to_string(limit.rlim_cur));
            ShutdownDebugMgr();
            return 0;
        });
    ASSERT_EQ(end.exitStatus, 0) << Describe(end);

    std::map<std::string, std::string> found = findings.Read();
    EXPECT_EQ(found["returned"], row.written ? "true" : "false");
    const std::vector<TraceLine> lines = ReadTraceLines(DefaultFile());
    ASSERT_EQ(lines.size(), row.written ? 2U : 1U);
    EXPECT_EQ(lines[0].text, "first");
    if (row.written)
    {
        EXPECT_EQ(std::to_string(std::filesystem::file_size(DefaultFile())), found["limit"]);
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, ExactLimitTest, ::testing::ValuesIn(ExactLimitCases), RowName());

struct LimitCase
{
    const char *name;
    // The default destination's file, else a file module's.
    bool defaultDestination;
    void (*xfsz)(int);
    // The limit is set after the file was opened, then the manager reopens it.
    bool setBeforeReopen;
};

const LimitCase LimitCases[] = {
    {"FileModuleSigxfszDefault", false, SIG_DFL, false},
    {"FileModuleSigxfszIgnored", false, SIG_IGN, false},
    {"DefaultDestinationSigxfszDefault", true, SIG_DFL, false},
    {"DefaultDestinationSigxfszIgnored", true, SIG_IGN, false},
    {"FileModuleLimitSetBeforeAReopen", false, SIG_DFL, true},
};

class FileSizeLimitTest : public WithParam<TraceManagerTest, LimitCase>
{
protected:
    std::filesystem::path File() const
    {
        return GetParam().defaultDestination ? DefaultFile() : ModuleFile("limited");
    }

    static bool TraceOne(const std::string &text)
    {
        return GetParam().defaultDestination
                   ? Trace("Sender", PELM_LOG_INFO, text.c_str())
                   : AppTrace("Sender", PELM_LOG_INFO, text.c_str(), "limited");
    }

    std::filesystem::path StandardErrorFile() const { return Root() / "stderr.txt"; }
    ChildFindings Findings() const { return ChildFindings(Root() / "findings.txt"); }
};

bool SetLimit()
{
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = Limit;
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

TEST_P(FileSizeLimitTest, TheHostLivesAndNoLineIsTorn)
{
    const LimitCase &row = GetParam();
    const ChildEnd end = RunInChild(
        [&]
        {
            const ChildFindings findings = Findings();
            std::signal(SIGXFSZ, row.xfsz);
            const int err = ::open(StandardErrorFile().c_str(), O_WRONLY | O_CREAT, 0600);
            ::dup2(err, STDERR_FILENO);
            if (!row.setBeforeReopen && !SetLimit())
            {
                return 2;
            }
            if (!StartManager())
            {
                return 3;
            }
            int returnedTrue = 0;
            int i = 0;
            if (row.setBeforeReopen)
            {
                // Opens the file while there is no limit.
                returnedTrue += TraceOne(Text(i++)) ? 1 : 0;
                if (!SetLimit())
                {
                    return 2;
                }
                pelmbaseutil::ReopenDebugMgr();
            }
            for (; i < Traces; ++i)
            {
                returnedTrue += TraceOne(Text(i)) ? 1 : 0;
            }
            findings.Note("true", std::to_string(returnedTrue));
            for (const pelmbaseutil::DestinationStats &stats :
                 pelmbaseutil::GetDebugMgrStats().destinations)
            {
                if (stats.destination == File().string())
                {
                    findings.Note("written", std::to_string(stats.linesWritten));
                    findings.Note("lost", std::to_string(stats.linesLost));
                    findings.Note("error", stats.lastError);
                }
            }
            ShutdownDebugMgr();
            return 0;
        });
    ASSERT_EQ(end.exitStatus, 0) << Describe(end);

    std::map<std::string, std::string> found = Findings().Read();
    const int returnedTrue = std::stoi(found["true"]);
    ASSERT_GT(returnedTrue, 0);
    ASSERT_LT(returnedTrue, Traces);
    EXPECT_EQ(found["written"], std::to_string(returnedTrue));
    EXPECT_EQ(found["lost"], std::to_string(Traces - returnedTrue));
    EXPECT_EQ(found["error"], "write: File too large");

    // The lines that returned true, each whole, and nothing after them.
    EXPECT_THAT(std::filesystem::file_size(File()), Le(Limit));
    std::ifstream in(File(), std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    EXPECT_THAT(content, EndsWith("\n"));
    std::vector<std::string> expected;
    for (int i = 0; i < returnedTrue; ++i)
    {
        expected.push_back(Text(i));
    }
    std::vector<std::string> texts;
    for (const TraceLine &line : ReadTraceLines(File()))
    {
        texts.push_back(line.text);
    }
    EXPECT_EQ(texts, expected);

    // Told once: on the default destination for a file module, on standard
    // error for the default destination.
    const auto told =
        AllOf(Field(&TraceLine::sender, "pelmbaseutil"),
              Field(&TraceLine::text,
                    AllOf(StartsWith("cannot write to "), HasSubstr("\"File too large\""),
                          EndsWith("; its lines are lost until it works again"))));
    EXPECT_THAT(ReadTraceLines(row.defaultDestination ? StandardErrorFile() : DefaultFile()),
                ElementsAre(told));
}

INSTANTIATE_TEST_SUITE_P(Cases, FileSizeLimitTest, ::testing::ValuesIn(LimitCases), RowName());

} // namespace
} // namespace norv::testing

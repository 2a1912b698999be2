// A file, or standard output or standard error into a regular file, that
// reaches the process's file size limit (RLIMIT_FSIZE): the host lives,
// whether SIGXFSZ is at its default or ignored, the lines that would pass the
// limit are lost, counted and told, and no line is left torn. A limit raised
// later is seen at a reopen, or a second after the last refused write read
// it, on a clock the test moves (testhooks::sizeLimitClock).
#include "FileSizeLimit.h"
#include "ChildFindings.h"
#include "ChildProcess.h"
#include "NamedRows.h"
#include "TraceManagerTest.h"
#include "base/TestHooks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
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

// Where the traces go.
enum class Target
{
    FileModule,
    DefaultDestinationFile,
    StandardOutput,
    StandardError
};

struct LimitCase
{
    const char *name;
    Target target;
    void (*xfsz)(int);
    // The limit is set after the file was opened, then the manager reopens it.
    bool setBeforeReopen;
};

const LimitCase LimitCases[] = {
    {"FileModuleSigxfszDefault", Target::FileModule, SIG_DFL, false},
    {"FileModuleSigxfszIgnored", Target::FileModule, SIG_IGN, false},
    {"DefaultDestinationSigxfszDefault", Target::DefaultDestinationFile, SIG_DFL, false},
    {"DefaultDestinationSigxfszIgnored", Target::DefaultDestinationFile, SIG_IGN, false},
    {"FileModuleLimitSetBeforeAReopen", Target::FileModule, SIG_DFL, true},
    {"StandardOutputSigxfszDefault", Target::StandardOutput, SIG_DFL, false},
    {"StandardOutputSigxfszIgnored", Target::StandardOutput, SIG_IGN, false},
    {"StandardErrorSigxfszDefault", Target::StandardError, SIG_DFL, false},
    {"StandardErrorSigxfszIgnored", Target::StandardError, SIG_IGN, false},
    {"StandardErrorLimitSetBeforeAReopen", Target::StandardError, SIG_DFL, true},
};

class SizeLimitTest : public TraceManagerTest
{
protected:
    std::filesystem::path StandardOutputFile() const { return Root() / "stdout.txt"; }
    std::filesystem::path StandardErrorFile() const { return Root() / "stderr.txt"; }
    ChildFindings Findings() const { return ChildFindings(Root() / "findings.txt"); }

    // In the child: SIGXFSZ as xfsz; standard output appends to
    // StandardOutputFile() (as ">>" opens it), standard error writes at its
    // offset in StandardErrorFile() (as ">" does).
    void PrepareChild(void (*xfsz)(int)) const
    {
        std::signal(SIGXFSZ, xfsz);
        const int out = ::open(StandardOutputFile().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(out, STDOUT_FILENO);
        const int err = ::open(StandardErrorFile().c_str(), O_WRONLY | O_CREAT, 0600);
        ::dup2(err, STDERR_FILENO);
    }

    DebugMgrOptions OptionsFor(Target target) const
    {
        DebugMgrOptions options = Options();
        if (target == Target::StandardOutput)
        {
            options.destination = TraceDestination::StandardOutput;
        }
        if (target == Target::StandardError)
        {
            options.destination = TraceDestination::StandardError;
        }
        return options;
    }

    // Where a target's lines go, and how the manager's lines and the
    // statistics name it.
    struct Place
    {
        std::filesystem::path file;
        std::string name;
        std::string statsName;
    };

    Place PlaceOf(Target target) const
    {
        switch (target)
        {
        case Target::FileModule:
            return {ModuleFile("limited"), "limited.log", ModuleFile("limited").string()};
        case Target::DefaultDestinationFile:
            return {DefaultFile(), "default.log", DefaultFile().string()};
        case Target::StandardOutput:
            return {StandardOutputFile(), "standard output", "standard output"};
        case Target::StandardError:
            return {StandardErrorFile(), "standard error", "standard error"};
        }
        return {};
    }

    static bool TraceOne(Target target, const std::string &text)
    {
        return target == Target::FileModule
                   ? AppTrace("Sender", PELM_LOG_INFO, text.c_str(), "limited")
                   : Trace("Sender", PELM_LOG_INFO, text.c_str());
    }

    // In the child: notes the counts of target, then shuts the manager down.
    void NoteCountsAndShutDown(Target target) const
    {
        for (const pelmbaseutil::DestinationStats &stats :
             pelmbaseutil::GetDebugMgrStats().destinations)
        {
            if (stats.destination == PlaceOf(target).statsName)
            {
                Findings().Note("written", std::to_string(stats.linesWritten));
                Findings().Note("lost", std::to_string(stats.linesLost));
                Findings().Note("error", stats.lastError);
            }
        }
        ShutdownDebugMgr();
    }

    // In the parent: how many of the child's traces returned true, which
    // must be some, not all.
    static void ReadReturnedTrue(const std::map<std::string, std::string> &found, int &returnedTrue)
    {
        returnedTrue = std::stoi(found.at("true"));
        ASSERT_GT(returnedTrue, 0);
        ASSERT_LT(returnedTrue, Traces);
    }
};

using FileSizeLimitTest = WithParam<SizeLimitTest, LimitCase>;

TEST_P(FileSizeLimitTest, TheHostLivesAndNoLineIsTorn)
{
    const LimitCase &row = GetParam();
    const ChildEnd end = RunInChild(
        [&]
        {
            const ChildFindings findings = Findings();
            PrepareChild(row.xfsz);
            if (!row.setBeforeReopen && !SetFileSizeLimit(Limit))
            {
                return 2;
            }
            if (!StartManager(OptionsFor(row.target)))
            {
                return 3;
            }
            int returnedTrue = 0;
            int i = 0;
            if (row.setBeforeReopen)
            {
                // Opens the file while there is no limit.
                returnedTrue += TraceOne(row.target, Text(i++)) ? 1 : 0;
                if (!SetFileSizeLimit(Limit))
                {
                    return 2;
                }
                pelmbaseutil::ReopenDebugMgr();
            }
            for (; i < Traces; ++i)
            {
                returnedTrue += TraceOne(row.target, Text(i)) ? 1 : 0;
            }
            findings.Note("true", std::to_string(returnedTrue));
            NoteCountsAndShutDown(row.target);
            return 0;
        });
    ASSERT_EQ(end.exitStatus, 0) << Describe(end);

    std::map<std::string, std::string> found = Findings().Read();
    int returnedTrue = 0;
    ASSERT_NO_FATAL_FAILURE(ReadReturnedTrue(found, returnedTrue));
    EXPECT_EQ(found["written"], std::to_string(returnedTrue));
    EXPECT_EQ(found["lost"], std::to_string(Traces - returnedTrue));
    EXPECT_EQ(found["error"], "write: File too large");

    // The lines that returned true, each whole, and nothing after them.
    const std::filesystem::path file = PlaceOf(row.target).file;
    EXPECT_THAT(std::filesystem::file_size(file), Le(Limit));
    std::ifstream in(file, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    EXPECT_THAT(content, EndsWith("\n"));
    std::vector<std::string> expected;
    for (int i = 0; i < returnedTrue; ++i)
    {
        expected.push_back(Text(i));
    }
    EXPECT_EQ(TextsOf(file), expected);

    // Told once: on the default destination for a file module, on standard
    // error for a default destination file or standard output. Standard error
    // itself has no room for it (each line here is shorter than the warning)
    // and tells when it has (RaisedLimitTest).
    if (row.target == Target::StandardError)
    {
        return;
    }
    const auto told =
        AllOf(Field(&TraceLine::sender, "pelmbaseutil"),
              Field(&TraceLine::text,
                    AllOf(StartsWith("cannot write to "), HasSubstr("\"File too large\""),
                          EndsWith("; its lines are lost until it works again"))));
    EXPECT_THAT(
        ReadTraceLines(row.target == Target::FileModule ? DefaultFile() : StandardErrorFile()),
        ElementsAre(told));
}

INSTANTIATE_TEST_SUITE_P(Cases, FileSizeLimitTest, ::testing::ValuesIn(LimitCases), RowName());

struct RaiseCase
{
    const char *name;
    Target target;
    void (*xfsz)(int);
    // The raised limit is seen at a reopen; else a second later.
    bool reopen;
};

const RaiseCase RaiseCases[] = {
    {"ASecondLaterSigxfszDefault", Target::FileModule, SIG_DFL, false},
    {"ASecondLaterSigxfszIgnored", Target::FileModule, SIG_IGN, false},
    {"AtAReopenSigxfszDefault", Target::FileModule, SIG_DFL, true},
    {"AtAReopenSigxfszIgnored", Target::FileModule, SIG_IGN, true},
    {"StandardErrorASecondLater", Target::StandardError, SIG_DFL, false},
    {"StandardErrorAtAReopen", Target::StandardError, SIG_DFL, true},
    {"StandardOutputASecondLater", Target::StandardOutput, SIG_IGN, false},
};

using RaisedLimitTest = WithParam<SizeLimitTest, RaiseCase>;

constexpr std::int64_t NanosecondsPerMillisecond = 1000 * 1000;
// Any time but 0, which leaves the real clock in force.
constexpr std::int64_t Start = std::int64_t{1000} * 1000 * NanosecondsPerMillisecond;

void At(std::int64_t milliseconds)
{
    pelmbaseutil::testhooks::sizeLimitClock = Start + milliseconds * NanosecondsPerMillisecond;
}

TEST_P(RaisedLimitTest, IsSeenAndTheLinesLostMeanwhileAreCountedAndTold)
{
    const RaiseCase &row = GetParam();
    const auto traceOne = [&row](const std::string &text) { return TraceOne(row.target, text); };
    const ChildEnd end = RunInChild(
        [&]
        {
            const ChildFindings findings = Findings();
            PrepareChild(row.xfsz);
            At(0);
            if (!SetFileSizeLimit(Limit) || !StartManager(OptionsFor(row.target)))
            {
                return 2;
            }
            int returnedTrue = 0;
            for (int i = 0; i < Traces; ++i)
            {
                returnedTrue += traceOne(Text(i)) ? 1 : 0;
            }
            findings.Note("true", std::to_string(returnedTrue));
            if (!SetFileSizeLimit(RLIM_INFINITY))
            {
                return 2;
            }
            // Not yet seen: the last refused write read the limit at 0.
            if (!row.reopen)
            {
                At(999);
            }
            findings.Note("before", traceOne("still refused") ? "written" : "refused");
            if (row.reopen)
            {
                pelmbaseutil::ReopenDebugMgr();
            }
            else
            {
                At(1000);
            }
            findings.Note("after", traceOne("seen") ? "written" : "refused");
            NoteCountsAndShutDown(row.target);
            return 0;
        });
    ASSERT_EQ(end.exitStatus, 0) << Describe(end);

    std::map<std::string, std::string> found = Findings().Read();
    int returnedTrue = 0;
    ASSERT_NO_FATAL_FAILURE(ReadReturnedTrue(found, returnedTrue));
    EXPECT_EQ(found["before"], "refused");
    EXPECT_EQ(found["after"], "written");
    const int lost = Traces - returnedTrue + 1;
    EXPECT_EQ(found["lost"], std::to_string(lost));
    EXPECT_EQ(found["written"], std::to_string(returnedTrue + 1));

    std::vector<TraceLine> expected;
    for (int i = 0; i < returnedTrue; ++i)
    {
        expected.push_back(TraceLine{"info", "Sender", Text(i)});
    }
    const std::vector<TraceLine> lines = ReadTraceLines(PlaceOf(row.target).file);
    ASSERT_EQ(lines.size(), expected.size() + 2);
    EXPECT_EQ(std::vector<TraceLine>(lines.begin(), lines.end() - 2), expected);
    EXPECT_THAT(lines[lines.size() - 2],
                AllOf(Field(&TraceLine::sender, "pelmbaseutil"),
                      Field(&TraceLine::text,
                            AllOf(StartsWith(std::to_string(lost) + " lines to " +
                                             PlaceOf(row.target).name + " were lost since "),
                                  EndsWith(" (write: File too large)")))));
    EXPECT_EQ(lines.back(), (TraceLine{"info", "Sender", "seen"}));
}

INSTANTIATE_TEST_SUITE_P(Raises, RaisedLimitTest, ::testing::ValuesIn(RaiseCases), RowName());

// Standard error opened without O_APPEND and cut to nothing by another
// process (logrotate's copytruncate) once it is full: its next write would
// still begin at the descriptor's offset, at the limit, not at the file's new
// end, so it is refused as before, and nothing is written into the file.
TEST_F(SizeLimitTest, AStreamCutUnderItsOffsetIsHeldToTheLimitFromTheOffset)
{
    const ChildEnd end = RunInChild(
        [&]
        {
            const ChildFindings findings = Findings();
            PrepareChild(SIG_DFL);
            if (!SetFileSizeLimit(Limit) || !StartManager(OptionsFor(Target::StandardError)))
            {
                return 2;
            }
            int i = 0;
            while (i < Traces && TraceOne(Target::StandardError, Text(i)))
            {
                ++i;
            }
            if (::ftruncate(STDERR_FILENO, 0) != 0)
            {
                return 3;
            }
            int afterTheCut = 0;
            for (int j = 0; j < 2; ++j)
            {
                afterTheCut += TraceOne(Target::StandardError, Text(i + j)) ? 1 : 0;
            }
            findings.Note("after", std::to_string(afterTheCut));
            ShutdownDebugMgr();
            return 0;
        });
    ASSERT_EQ(end.exitStatus, 0) << Describe(end);

    EXPECT_EQ(Findings().Read()["after"], "0");
    EXPECT_EQ(std::filesystem::file_size(StandardErrorFile()), 0U);
}

} // namespace
} // namespace norv::testing

// A destination that stops taking lines (a full file system, a file size
// limit): the traces say so by their results, the losses are counted and
// told once, and the first line after room comes back says how many were lost.
#include "ChildProcess.h"
#include "FileSizeLimit.h"
#include "NamedRows.h"
#include "PrivateMounts.h"
#include "TraceManagerTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace norv::testing
{
namespace
{

using ::testing::AllOf;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::Field;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

constexpr int Traces = 450;

// How a test makes the file-module folder (or the default destination's
// file) stop taking bytes, in the child that runs the traces.
struct Shortage
{
    const char *name;
    // Returns false when this machine cannot make it.
    std::function<bool(const std::filesystem::path &folder)> make;
    const char *error;
};

const Shortage Shortages[] = {
    {"FileSizeLimit",
     [](const std::filesystem::path &)
     {
         std::signal(SIGXFSZ, SIG_IGN);
         return SetFileSizeLimit(8 * 1024);
     },
     "File too large"},
    {"FullFileSystem",
     [](const std::filesystem::path &folder)
     {
         // A 64 KiB file system of the child's own, seen by no other process.
         return EnterPrivateMountNamespace() == 0 &&
                ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") == 0;
     },
     "No space left on device"},
};

// What the child saw, sent to the parent through a pipe.
struct ChildReport
{
    bool shortageMade = false;
    bool started = false;
    int returnedTrue = 0;
    int returnedFalse = 0;
    bool afterRoomReturnedTrue = false;
    pelmbaseutil::DestinationStats stats;
};

class FullFileTest : public WithParam<TraceManagerTest, Shortage>
{
protected:
    // In a child: makes the shortage for folder, starts the manager with
    // options, traces Traces lines with traceOne, makes room with makeRoom
    // and traces once more. Returns what it saw and the counts of destination;
    // the child's standard error goes to StandardErrorFile() and, after its
    // shut-down, destination is copied to CopyOfDestination(): a file system
    // of the child's own is gone when it ends.
    ChildReport RunFull(const DebugMgrOptions &options, const std::function<bool(int)> &traceOne,
                        const std::function<void()> &makeRoom,
                        const std::filesystem::path &destination,
                        const std::filesystem::path &folder)
    {
        int pipeEnds[2];
        EXPECT_EQ(::pipe(pipeEnds), 0);
        const ChildEnd end = RunInChild(
            [&]
            {
                ::close(pipeEnds[0]);
                const int err = ::open(StandardErrorFile().c_str(), O_WRONLY | O_CREAT, 0600);
                ::dup2(err, STDERR_FILENO);
                std::string report;
                const auto send = [&](const std::string &line) { report += line + "\n"; };
                if (!GetParam().make(folder))
                {
                    send("shortage 0");
                }
                else if (!StartManager(options))
                {
                    send("shortage 1");
                    send("started 0");
                }
                else
                {
                    send("shortage 1");
                    send("started 1");
                    int returnedTrue = 0;
                    for (int i = 0; i < Traces; ++i)
                    {
                        returnedTrue += traceOne(i) ? 1 : 0;
                    }
                    send("true " + std::to_string(returnedTrue));
                    makeRoom();
                    send(std::string("after ") + (traceOne(Traces) ? "1" : "0"));
                    for (const pelmbaseutil::DestinationStats &stats :
                         pelmbaseutil::GetDebugMgrStats().destinations)
                    {
                        if (stats.destination == destination.string())
                        {
                            send("written " + std::to_string(stats.linesWritten));
                            send("lost " + std::to_string(stats.linesLost));
                            send("error " + stats.lastError);
                        }
                    }
                    ShutdownDebugMgr();
                    std::filesystem::copy_file(destination, CopyOfDestination(),
                                               std::filesystem::copy_options::overwrite_existing);
                }
                const ssize_t sent = ::write(pipeEnds[1], report.data(), report.size());
                return sent == static_cast<ssize_t>(report.size()) ? 0 : 3;
            });
        ::close(pipeEnds[1]);
        std::string received;
        char chunk[4096];
        for (ssize_t got; (got = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0;)
        {
            received.append(chunk, static_cast<std::size_t>(got));
        }
        ::close(pipeEnds[0]);
        EXPECT_EQ(end.exitStatus, 0) << Describe(end);

        ChildReport report;
        for (const std::string &line : SplitLines(received))
        {
            const std::size_t blank = line.find(' ');
            const std::string key = line.substr(0, blank);
            const std::string value = line.substr(blank + 1);
            if (key == "shortage")
                report.shortageMade = value == "1";
            else if (key == "started")
                report.started = value == "1";
            else if (key == "true")
                report.returnedTrue = std::stoi(value);
            else if (key == "after")
                report.afterRoomReturnedTrue = value == "1";
            else if (key == "written")
                report.stats.linesWritten = std::stoull(value);
            else if (key == "lost")
                report.stats.linesLost = std::stoull(value);
            else if (key == "error")
                report.stats.lastError = value;
        }
        report.returnedFalse = Traces - report.returnedTrue;
        return report;
    }

    std::filesystem::path StandardErrorFile() const { return Root() / "stderr.txt"; }
    std::filesystem::path CopyOfDestination() const { return Root() / "copy.log"; }

    // Long enough that 450 of them fill 64 KiB.
    static std::string Text(int i)
    {
        return "line " + std::to_string(i) + " " + std::string(200, '.');
    }
};

// The texts of lines, the manager's own lines apart.
std::vector<std::string> TextsNotFromTheManager(const std::vector<TraceLine> &lines)
{
    std::vector<std::string> texts;
    for (const TraceLine &line : lines)
    {
        if (line.sender != "pelmbaseutil")
        {
            texts.push_back(line.text);
        }
    }
    return texts;
}

TEST_P(FullFileTest, FileModuleLinesAreCountedToldOnceAndTheGapIsNamed)
{
    const std::filesystem::path module = ModuleFile("full");
    const ChildReport report = RunFull(
        Options(),
        [](int i)
        {
            return AppTrace("Sender", i % 3 == 0 ? PELM_LOG_ERROR : PELM_LOG_INFO, Text(i).c_str(),
                            "full");
        },
        [&] { std::filesystem::resize_file(module, 0); }, module, ModulesFolder());
    if (!report.shortageMade)
    {
        GTEST_SKIP() << "cannot make " << GetParam().name << " here";
    }
    ASSERT_TRUE(report.started);
    ASSERT_GT(report.returnedFalse, 0);
    ASSERT_GT(report.returnedTrue, 0);
    EXPECT_TRUE(report.afterRoomReturnedTrue);
    EXPECT_EQ(report.stats.linesLost, static_cast<std::uint64_t>(report.returnedFalse));
    EXPECT_EQ(report.stats.linesWritten, static_cast<std::uint64_t>(report.returnedTrue + 1));
    EXPECT_THAT(report.stats.lastError, HasSubstr(GetParam().error));

    // What is left of the file after room was made: the loss, then the line.
    const std::vector<TraceLine> lines = ReadTraceLines(CopyOfDestination());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].sender, "pelmbaseutil");
    EXPECT_THAT(
        lines[0].text,
        MatchesRegex(std::to_string(report.returnedFalse) +
                     " lines to full\\.log were lost since [0-9-]+ [0-9:.]+ \\(write: .*\\)"));
    EXPECT_EQ(lines[1].text, Text(Traces));

    EXPECT_THAT(ReadTraceLines(DefaultFile()),
                ElementsAreArray(
                    {AllOf(Field(&TraceLine::sender, "pelmbaseutil"),
                           Field(&TraceLine::text,
                                 AllOf(StartsWith("cannot write to file module \"full\" ("),
                                       HasSubstr(GetParam().error),
                                       EndsWith("; its lines are lost until it works again"))))}));
}

TEST_P(FullFileTest, TheDefaultDestinationFailingIsToldOnStandardError)
{
    // The default destination's file in the folder that runs short.
    const std::filesystem::path file = ModulesFolder() / "default.log";
    DebugMgrOptions options = Options();
    options.destinationFile = file.string();
    const ChildReport report = RunFull(
        options, [](int i) { return Trace("Sender", PELM_LOG_INFO, Text(i).c_str()); },
        [&] { std::filesystem::resize_file(file, 0); }, file, ModulesFolder());
    if (!report.shortageMade)
    {
        GTEST_SKIP() << "cannot make " << GetParam().name << " here";
    }
    ASSERT_GT(report.returnedFalse, 0);
    EXPECT_TRUE(report.afterRoomReturnedTrue);
    EXPECT_EQ(report.stats.linesLost, static_cast<std::uint64_t>(report.returnedFalse));

    const std::vector<TraceLine> told = ReadTraceLines(StandardErrorFile());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_THAT(told[0].text, AllOf(StartsWith("cannot write to the default destination "),
                                    HasSubstr(GetParam().error)));
    EXPECT_THAT(TextsNotFromTheManager(ReadTraceLines(CopyOfDestination())),
                ElementsAreArray({Text(Traces)}));
}

INSTANTIATE_TEST_SUITE_P(Shortages, FullFileTest, ::testing::ValuesIn(Shortages), RowName());

} // namespace
} // namespace norv::testing

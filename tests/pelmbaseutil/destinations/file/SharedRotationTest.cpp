// Rotation by size while more than one process writes one file module: two
// processes with a manager each, and a forked child writing the module it
// inherited beside its parent. Every line lands once in the rotated set and
// no file grows past the limit by more than a line.
#include "ChildFindings.h"
#include "ChildProcess.h"
#include "NamedRows.h"
#include "TraceManagerTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace norv::testing
{
namespace
{

using ::testing::Le;

constexpr std::uint64_t MaxFileBytes = 16 * 1024;
// More than all the lines fill: none is dropped for being too old.
constexpr unsigned MaxFiles = 500;
constexpr int LinesEach = 20000;

std::string Text(int writer, int n)
{
    return "w" + std::to_string(writer) + " " + std::to_string(n) + " " + std::string(40, '.');
}

struct SharedCase
{
    const char *name;
    std::size_t batchBytes;
    // The second writer is a forked child of the first, with its manager.
    bool inherited;
};

const SharedCase SharedCases[] = {
    {"TwoProcesses", 0, false},
    {"TwoProcessesBatched", 4096, false},
    {"AForkedChildAndItsParent", 0, true},
};

class SharedRotationTest : public WithParam<TraceManagerTest, SharedCase>
{
protected:
    DebugMgrOptions Options() const override
    {
        DebugMgrOptions options = TraceManagerTest::Options();
        options.file.maxFileBytes = MaxFileBytes;
        options.file.maxFiles = MaxFiles;
        options.file.batchBytes = GetParam().batchBytes;
        return options;
    }

    ChildFindings Findings() const { return ChildFindings(Root() / "findings.txt"); }

    // Traces writer's lines from first on, then notes how many returned false
    // and how many the module's statistics count as lost.
    void WriteLines(int writer, int first) const
    {
        int returnedFalse = 0;
        for (int n = first; n < LinesEach; ++n)
        {
            returnedFalse +=
                AppTrace("Writer", PELM_LOG_INFO, Text(writer, n).c_str(), "shared") ? 0 : 1;
        }
        FlushDebugMgr();
        std::uint64_t lost = 0;
        for (const pelmbaseutil::DestinationStats &stats :
             pelmbaseutil::GetDebugMgrStats().destinations)
        {
            lost += stats.linesLost;
        }
        const std::string who = std::to_string(writer);
        Findings().Note("false" + who, std::to_string(returnedFalse));
        Findings().Note("lost" + who, std::to_string(lost));
    }

    // The files of the module, oldest first, and what each holds.
    std::vector<std::filesystem::path> RotatedSet() const
    {
        std::vector<std::filesystem::path> files;
        for (unsigned number = MaxFiles; number >= 1; --number)
        {
            const std::filesystem::path file =
                ModuleFile("shared").string() + "." + std::to_string(number);
            if (std::filesystem::exists(file))
            {
                files.push_back(file);
            }
        }
        files.push_back(ModuleFile("shared"));
        return files;
    }
};

TEST_P(SharedRotationTest, EveryLineLandsOnceAndNoFileGrowsPastTheLimit)
{
    std::vector<int> children;
    if (GetParam().inherited)
    {
        ASSERT_TRUE(StartManager());
        ASSERT_TRUE(AppTrace("Writer", PELM_LOG_INFO, Text(0, 0).c_str(), "shared"));
        children.push_back(StartInChild(
            [this]
            {
                WriteLines(1, 0);
                ShutdownDebugMgr();
                return 0;
            }));
        WriteLines(0, 1);
        ShutdownDebugMgr();
    }
    else
    {
        // The writers start together, when the parent closes its end.
        int startSignal[2];
        ASSERT_EQ(::pipe(startSignal), 0);
        for (int writer = 0; writer < 2; ++writer)
        {
            children.push_back(StartInChild(
                [&, writer]
                {
                    ::close(startSignal[1]);
                    char ignored;
                    if (::read(startSignal[0], &ignored, 1) != 0 || !StartManager())
                    {
                        return 2;
                    }
                    WriteLines(writer, 0);
                    ShutdownDebugMgr();
                    return 0;
                }));
        }
        ::close(startSignal[0]);
        ::close(startSignal[1]);
    }
    for (const int child : children)
    {
        ASSERT_GT(child, 0);
        const ChildEnd end = WaitForChild(child);
        EXPECT_EQ(end.exitStatus, 0) << Describe(end);
    }

    std::map<std::string, std::string> found = Findings().Read();
    for (const char *writer : {"0", "1"})
    {
        EXPECT_EQ(found[std::string("false") + writer], "0") << "writer " << writer;
        EXPECT_EQ(found[std::string("lost") + writer], "0") << "writer " << writer;
    }
    const std::vector<std::filesystem::path> files = RotatedSet();
    ASSERT_LT(files.size(), MaxFiles);
    std::vector<std::string> texts;
    std::size_t longestLine = 0;
    for (const std::filesystem::path &file : files)
    {
        for (const std::string &line : ReadLines(file))
        {
            longestLine = std::max(longestLine, line.size() + 1);
        }
        for (const TraceLine &line : ReadTraceLines(file))
        {
            texts.push_back(line.text);
        }
    }
    for (const std::filesystem::path &file : files)
    {
        EXPECT_THAT(std::filesystem::file_size(file), Le(MaxFileBytes + longestLine)) << file;
    }
    std::vector<std::string> expected;
    for (int writer = 0; writer < 2; ++writer)
    {
        for (int n = 0; n < LinesEach; ++n)
        {
            expected.push_back(Text(writer, n));
        }
    }
    std::sort(texts.begin(), texts.end());
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> missing;
    std::set_difference(expected.begin(), expected.end(), texts.begin(), texts.end(),
                        std::back_inserter(missing));
    std::vector<std::string> extra;
    std::set_difference(texts.begin(), texts.end(), expected.begin(), expected.end(),
                        std::back_inserter(extra));
    EXPECT_EQ(missing.size(), 0u) << "lines missing, the first: " << missing.front();
    EXPECT_EQ(extra.size(), 0u) << "lines written twice or unknown, the first: " << extra.front();
}

INSTANTIATE_TEST_SUITE_P(Writers, SharedRotationTest, ::testing::ValuesIn(SharedCases), RowName());

} // namespace
} // namespace norv::testing

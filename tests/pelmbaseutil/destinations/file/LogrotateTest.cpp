// The real logrotate, with the settings that examples/logrotate/billing ships
// ("create", compression delayed by one rotation, a postrotate that sends
// SIGHUP) and only its paths changed, while a program traces: every line lands
// exactly once, in order, across the rotated files.
#include "ChildProcess.h"
#include "TempFolder.h"
#include "TraceLines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace norv::testing
{
namespace
{

constexpr int Lines = 3000;
// The final loop requires rotated.log.1 to rotated.log.6, so the shipped settings have to keep at
// least this many old files.
constexpr int Rotations = 6;

// A file that cannot be opened reads as empty; for the settings, the search for each shipped path
// then fails the test.
std::string ReadFile(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The shipped settings, with every use of each of its paths replaced as paths
// says.
std::string ShippedSettings(const std::vector<std::pair<std::string, std::string>> &paths)
{
    std::string settings = ReadFile(NORV_LOGROTATE_SETTINGS);
    for (const auto &[shipped, test] : paths)
    {
        // A path that is no longer in the settings would stay unreplaced without notice, and the
        // test would no longer cover what is shipped.
        EXPECT_NE(settings.find(shipped), std::string::npos)
            << NORV_LOGROTATE_SETTINGS << " names no " << shipped;
        // The search goes on behind the inserted text, so a replacement that itself contains the
        // shipped path is not replaced again.
        for (std::size_t at = settings.find(shipped); at != std::string::npos;
             at = settings.find(shipped, at + test.size()))
        {
            settings.replace(at, shipped.size(), test);
        }
    }
    return settings;
}

// The lines of a rotated file, read through gzip when it was compressed.
std::vector<TraceLine> RotatedLines(const std::filesystem::path &file,
                                    const std::filesystem::path &scratch)
{
    if (file.extension() != ".gz")
    {
        return ReadTraceLines(file);
    }
    // The redirection empties the scratch file first, so one scratch path serves every compressed
    // file in turn.
    const std::string unzip = "gzip -dc '" + file.string() + "' > '" + scratch.string() + "'";
    EXPECT_EQ(std::system(unzip.c_str()), 0) << unzip;
    return ReadTraceLines(scratch);
}

TEST(LogrotateTest, EveryLineLandsOnceAcrossTheRotatedFiles)
{
    ASSERT_TRUE(std::filesystem::exists(NORV_LOGROTATE))
        << "logrotate is not installed (Debian package logrotate): " << NORV_LOGROTATE;
    TempFolder folder;
    const std::filesystem::path log = folder.Path() / "rotated.log";

    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    // The exec keeps the process id, so the id from fork is the writer's. If it fails, _exit ends
    // the child without running the test program's exit handlers, and the 127 shows up in the
    // parent's wait.
    if (writer == 0)
    {
        ::execl(NORV_ROTATING_WRITER, NORV_ROTATING_WRITER, folder.Path().c_str(),
                std::to_string(Lines).c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    const std::filesystem::path pidFile = folder.Path() / "billing.pid";
    // The postrotate script finds the writer through this file, so it has to be complete before
    // the first rotation.
    std::ofstream(pidFile) << writer << "\n";
    const std::filesystem::path config = folder.Path() / "logrotate.conf";
    std::ofstream(config) << ShippedSettings(
        {{"/var/log/billing", folder.Path().string()}, {"/run/billing.pid", pidFile.string()}});
    // logrotate ignores a configuration that group or others can write, which a loose umask would
    // otherwise produce.
    std::filesystem::permissions(config, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_write);
    // -f rotates even when no rotation is due, and -s keeps the state in the test's folder instead
    // of the system's state file.
    const std::string rotate = std::string(NORV_LOGROTATE) + " -f -s '" +
                               (folder.Path() / "state").string() + "' '" + config.string() + "'";
    int rotations = 0;
    while (rotations < Rotations)
    {
        // Gives the writer time to trace and to act on the last SIGHUP. A round that finds no log
        // file is not counted as a rotation.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (!std::filesystem::exists(log))
        {
            continue;
        }
        ASSERT_EQ(std::system(rotate.c_str()), 0) << rotate;
        ++rotations;
    }
    // The files are read only after the writer has ended, when no more lines can arrive.
    const ChildEnd end = WaitForChild(writer);
    ASSERT_EQ(end.exitStatus, 0) << Describe(end);

    // Oldest first: rotated.log.6.gz ... rotated.log.2.gz, rotated.log.1,
    // rotated.log.
    std::vector<std::string> texts;
    // The highest number is the oldest file, so counting down from 6 to 0 puts the lines in the
    // order they were traced.
    for (int number = Rotations; number >= 0; --number)
    {
        std::string file = log.string();
        if (number > 0)
        {
            file += "." + std::to_string(number) + (number > 1 ? ".gz" : "");
            EXPECT_TRUE(std::filesystem::exists(file)) << file;
        }
        for (const TraceLine &line : RotatedLines(file, folder.Path() / "unzipped"))
        {
            texts.push_back(line.text);
        }
    }
    std::vector<std::string> expected;
    for (int n = 0; n < Lines; ++n)
    {
        expected.push_back("line " + std::to_string(n));
    }
    // Comparing the whole sequence catches a lost line, a doubled one and a swapped pair alike.
    EXPECT_EQ(texts, expected);
}

} // namespace
} // namespace norv::testing

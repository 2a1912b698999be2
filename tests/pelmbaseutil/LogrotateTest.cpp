// The real logrotate, with "create" and a postrotate that sends SIGHUP, while
// a program traces: every line lands exactly once, in order, across the
// rotated files.
#include "ChildProcess.h"
#include "TempFolder.h"
#include "TraceLines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace norv::testing
{
namespace
{

constexpr int kLines = 3000;
// The configuration keeps kRotations + 2 = 8 old files, so six rotations never make logrotate
// delete one and lose its lines.
constexpr int kRotations = 6;

TEST(LogrotateTest, EveryLineLandsOnceAcrossTheRotatedFiles)
{
    ASSERT_TRUE(std::filesystem::exists(NORV_LOGROTATE))
        << "logrotate is not installed (Debian package logrotate): " << NORV_LOGROTATE;
    TempFolder folder;
    const std::filesystem::path log = folder.Path() / "rotated.log";

    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    // The child either becomes the writer or leaves through _exit, which skips the exit handlers
    // and stream flushes inherited from the test process.
    if (writer == 0)
    {
        ::execl(NORV_ROTATING_WRITER, NORV_ROTATING_WRITER, folder.Path().c_str(),
                std::to_string(kLines).c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    const std::filesystem::path config = folder.Path() / "logrotate.conf";
    // The file holds the writer's process id, so it can only be written after the fork. The
    // temporary stream closes at the end of the statement, before logrotate reads the file.
    std::ofstream(config) << log.string() << " {\n"
                          << "    rotate " << kRotations + 2 << "\n"
                          << "    create 0640\n"
                          << "    nocompress\n"
                          << "    missingok\n"
                          << "    postrotate\n"
                          << "        /bin/kill -HUP " << writer << "\n"
                          << "    endscript\n"
                          << "}\n";
    // logrotate refuses a configuration that group or others may write, so the mode is set to 0600
    // whatever the umask is.
    std::filesystem::permissions(config, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_write);
    // The -f option rotates although no size or time is due, and -s keeps the state file inside
    // the test's folder.
    const std::string rotate = std::string(NORV_LOGROTATE) + " -f -s '" +
                               (folder.Path() / "state").string() + "' '" + config.string() + "'";
    int rotations = 0;
    while (rotations < kRotations)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Because of missingok, logrotate would succeed without a log and the round would count
        // although nothing was rotated.
        if (!std::filesystem::exists(log))
        {
            continue;
        }
        ASSERT_EQ(std::system(rotate.c_str()), 0) << rotate;
        ++rotations;
    }
    // The files are read only after the writer has ended, so its last lines are in them.
    const ChildEnd end = WaitForChild(writer);
    ASSERT_EQ(end.exitStatus, 0) << Describe(end);

    // Oldest first.
    std::vector<std::string> texts;
    // A higher suffix is older, so the loop goes from rotated.log.8 down to rotated.log.1 and ends
    // at 0, the live log.
    for (int number = kRotations + 2; number >= 0; --number)
    {
        const std::filesystem::path file =
            number == 0 ? log : std::filesystem::path(log.string() + "." + std::to_string(number));
        for (const TraceLine &line : ReadTraceLines(file))
        {
            texts.push_back(line.text);
        }
    }
    std::vector<std::string> expected;
    for (int n = 0; n < kLines; ++n)
    {
        expected.push_back("line " + std::to_string(n));
    }
    // Comparing whole vectors catches a lost, a doubled and a misplaced line alike.
    EXPECT_EQ(texts, expected);
    EXPECT_TRUE(std::filesystem::exists(log.string() + "." + std::to_string(kRotations)));
}

} // namespace
} // namespace norv::testing

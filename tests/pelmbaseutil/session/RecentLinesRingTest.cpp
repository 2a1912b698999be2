// The ring of recent lines itself: what a crash report writes from it, and
// that the next error line still finds the lines it wrote.
#include "destinations/RecentLines.h"

#include "TraceLines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace norv::testing
{
namespace
{

using pelmbaseutil::LineStyle;
using pelmbaseutil::RecentLines;
using pelmbaseutil::TraceLineParts;
using ::testing::ElementsAre;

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

TEST(RecentLinesRingTest, ACrashReportWritesTheLastNOldestFirstAndKeepsThem)
{
    // Room for three of the five lines below, so "one" and "two" are pushed out.
    RecentLines ring(3);
    const LineStyle style;
    const timespec time{1767225600, 0};
    const std::string texts[] = {"one", "two", "three", "four", "five"};
    for (const std::string &text : texts)
    {
        ring.Keep(style, time, TraceLineParts{PELM_LOG_INFO, "Sender", text, {}, {}});
    }
    int pipeFds[2];
    // Non-blocking, so that ReadAvailable() returns once the pipe is empty although the write end
    // is still open.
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
    // Uses the same ring after the report. Had the report emptied it, the error line would come
    // out alone.
    ring.WriteAfterKeptLines(error,
                             [&afterCrash](const pelmbaseutil::TraceLine &line)
                             {
                                 pelmbaseutil::AppendTraceLine(afterCrash, line);
                                 return true;
                             });
    // Compared with the lines the report wrote, so both ways out must give the same text, time and
    // mark included.
    EXPECT_THAT(SplitLines(afterCrash),
                ElementsAre(written[0], written[1], written[2],
                            ::testing::EndsWith(" [error] [Sender] failed")));
}

} // namespace
} // namespace norv::testing

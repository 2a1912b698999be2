// The thread id of line.threadId: in text lines after the level and in both
// syslog forms as a real rsyslogd receives them, only when it is asked for.
#include "NamedRows.h"
#include "RsyslogDaemon.h"
#include "TraceManagerTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace norv::testing
{
namespace
{

using pelmbaseutil::SyslogFormat;
using ::testing::EndsWith;
using ::testing::SizeIs;

// Replaces "{tid}" in pattern with the calling thread's id.
std::string WithThisThreadId(std::string pattern)
{
    // Must run on the thread that traced. With the id 1234, "[tid {tid}]" becomes "[tid 1234]"; 5
    // is the length of "{tid}". A pattern without it, such as "-", comes back unchanged.
    const std::size_t at = pattern.find("{tid}");
    return at == std::string::npos ? pattern : pattern.replace(at, 5, std::to_string(::gettid()));
}

struct TextCase
{
    const char *name;
    bool threadId;
    // The trace is below the minimum level and reaches the file only through a later error.
    bool recent;
    std::string ending;
};

const TextCase TextCases[] = {
    {"OffByDefault", false, false, " [info] [ModA] hi"},
    {"On", true, false, " [info] [tid {tid}] [ModA] hi"},
    {"OnInARecentLine", true, true, " [recent] [info] [tid {tid}] [ModA] hi"},
};

using ThreadIdTextTest = WithParam<TraceManagerTest, TextCase>;

TEST_P(ThreadIdTextTest, TextLinesShowItAfterTheLevelOnlyWhenAsked)
{
    const TextCase &row = GetParam();
    DebugMgrOptions options = Options();
    options.line.threadId = row.threadId;
    options.line.recentLines = 10;
    // In a recent row the minimum is error, so the info trace "hi" is held back until "failed"
    // brings it out. The file then has two lines, with "hi" first.
    options.levels.minimum = row.recent ? PELM_LOG_ERROR : PELM_LOG_INFO;
    ASSERT_TRUE(StartManager(options));
    ASSERT_TRUE(Trace("ModA", PELM_LOG_INFO, "hi"));
    if (row.recent)
    {
        ASSERT_TRUE(Trace("ModA", PELM_LOG_ERROR, "failed"));
    }
    FlushDebugMgr();
    const std::vector<std::string> lines = ReadLines(DefaultFile());
    ASSERT_THAT(lines, SizeIs(row.recent ? 2 : 1));
    // Only the end is compared, as the line starts with a time that changes from run to run.
    EXPECT_THAT(lines[0], EndsWith(WithThisThreadId(row.ending)));
}

INSTANTIATE_TEST_SUITE_P(Lines, ThreadIdTextTest, ::testing::ValuesIn(TextCases), RowName());

struct SyslogCase
{
    const char *name;
    // A pointer to a member function, because the table is built before any daemon exists; the
    // test calls it on its own daemon.
    std::string (RsyslogDaemon::*target)() const;
    SyslogFormat format;
    std::string structuredData;
    std::string msg;
};

// The RFC 5424 form has the id as a parameter of the structured data. The local form has no
// structured data, which shows as "-", so there the id stands in the message, beside the sender.
const SyslogCase SyslogCases[] = {
    {"Rfc5424", &RsyslogDaemon::Rfc5424UnixTarget, SyslogFormat::Rfc5424,
     R"([trace@32473 sender="ModA" tid="{tid}"])", "hi"},
    // rsyslogd keeps the blank after the tag's colon in the message.
    {"Local", &RsyslogDaemon::UnixTarget, SyslogFormat::Auto, "-", " [ModA tid={tid}] hi"},
};

class ThreadIdSyslogTest : public WithParam<TraceManagerTest, SyslogCase>
{
protected:
    // Declared before the daemon, which takes its path: members are made in this order and
    // destroyed in reverse, so the folder outlives the daemon.
    TempFolder daemonFolder;
    RsyslogDaemon daemon{daemonFolder.Path()};
};

TEST_P(ThreadIdSyslogTest, MessagesCarryItBesideTheSenderWhenAsked)
{
    const SyslogCase &row = GetParam();
    // Started before the manager, which is to send to it.
    daemon.Start();
    DebugMgrOptions options = Options();
    options.destination = TraceDestination::Syslog;
    options.syslog.target = (daemon.*row.target)();
    options.syslog.format = row.format;
    options.line.threadId = true;
    ASSERT_TRUE(StartManager(options));
    ASSERT_TRUE(Trace("ModA", PELM_LOG_INFO, "hi"));
    const std::vector<RsyslogMessage> received = daemon.WaitForCount(1);
    // On a wrong count the failure shows what rsyslogd itself reported.
    ASSERT_THAT(received, SizeIs(1)) << daemon.OwnMessages();
    EXPECT_EQ(received[0].structuredData, WithThisThreadId(row.structuredData)) << received[0].raw;
    EXPECT_EQ(received[0].msg, WithThisThreadId(row.msg)) << received[0].raw;
}

INSTANTIATE_TEST_SUITE_P(Forms, ThreadIdSyslogTest, ::testing::ValuesIn(SyslogCases), RowName());

} // namespace
} // namespace norv::testing

// The client's thread: none before the first push, none after shut-down.
#include "SyslogClientTest.h"
#include "ThreadsNamed.h"
#include "WaitUntil.h"

namespace norv::testing
{
namespace
{

// The client's sending threads in this process.
std::size_t SendingThreads()
{
    return ThreadsNamed("pelmbase-syslog");
}

TEST_F(SyslogClientTest, StartsNoThreadBeforeTheFirstPushAndJoinsItAtShutdown)
{
    SyslogClientOptions options = OptionsFor("unix:" + (folder.Path() / "nobody.sock").string());
    options.shutdownBound = std::chrono::milliseconds(100);
    SyslogClient client(options);
    EXPECT_EQ(SendingThreads(), 0u);
    EXPECT_EQ(client.Stats().lastError, "");

    ASSERT_TRUE(Push(client, NumberedTraces("first", 0, 1).front()));
    // The thread names itself once it runs.
    WaitUntil(DeadlineIn(std::chrono::seconds(60)), [] { return SendingThreads() != 0; });
    EXPECT_EQ(SendingThreads(), 1u);
    ASSERT_TRUE(Push(client, NumberedTraces("second", 1, 1).front()));
    EXPECT_EQ(SendingThreads(), 1u);

    client.Shutdown();
    EXPECT_EQ(SendingThreads(), 0u);
}

TEST_F(SyslogClientTest, APushAfterShutdownIsRefusedAndCountedLost)
{
    SyslogClient client(OptionsFor("unix:" + (folder.Path() / "nobody.sock").string()));
    client.Shutdown();
    client.Shutdown();
    EXPECT_FALSE(Push(client, NumberedTraces("late", 0, 1).front()));
    const SyslogClientStats stats = client.Stats();
    EXPECT_EQ(stats.lost, 1u);
    EXPECT_EQ(stats.queued, 0u);
}

} // namespace
} // namespace norv::testing

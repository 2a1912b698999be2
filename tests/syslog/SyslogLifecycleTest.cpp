// The client's thread: none before the first push, none after shut-down.
#include "SyslogClientTest.h"

#include <filesystem>
#include <iterator>

namespace pelmbaseutil::tests
{
namespace
{

std::size_t ThreadsOfThisProcess()
{
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

TEST_F(SyslogClientTest, StartsNoThreadBeforeTheFirstPushAndJoinsItAtShutdown)
{
    const std::size_t threads = ThreadsOfThisProcess();
    SyslogClient client(OptionsFor("unix:" + (folder_.Path() / "nobody.sock").string()));
    EXPECT_EQ(ThreadsOfThisProcess(), threads);
    EXPECT_EQ(client.Stats().lastError, "");

    ASSERT_TRUE(Push(client, NumberedTraces("first", 0, 1).front()));
    EXPECT_EQ(ThreadsOfThisProcess(), threads + 1);
    ASSERT_TRUE(Push(client, NumberedTraces("second", 1, 1).front()));
    EXPECT_EQ(ThreadsOfThisProcess(), threads + 1);

    client.Shutdown();
    EXPECT_EQ(ThreadsOfThisProcess(), threads);
}

TEST_F(SyslogClientTest, APushAfterShutdownIsRefusedAndCountedLost)
{
    SyslogClient client(OptionsFor("unix:" + (folder_.Path() / "nobody.sock").string()));
    client.Shutdown();
    client.Shutdown();
    EXPECT_FALSE(Push(client, NumberedTraces("late", 0, 1).front()));
    const SyslogClientStats stats = client.Stats();
    EXPECT_EQ(stats.lost, 1u);
    EXPECT_EQ(stats.queued, 0u);
}

} // namespace
} // namespace pelmbaseutil::tests

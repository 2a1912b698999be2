// The back-off between attempts to reach a collector: it starts at the floor
// and grows, so that a collector that comes soon gets the queue soon however
// high the ceiling, and it starts again from the floor after a success, so
// that a second outage is recovered from as fast as the first. The collector
// is a socket of the test's own, which comes and goes at once.
#include "SyslogClientTest.h"
#include "UnixDatagramCollector.h"

#include <thread>

namespace norv::testing
{
namespace
{

using Clock = std::chrono::steady_clock;

class SyslogBackoffTest : public SyslogClientTest
{
protected:
    std::filesystem::path CollectorPath() const { return folder.Path() / "collector.sock"; }

    // A floor of 10 ms and a ceiling of ten minutes, far past every wait of
    // these tests.
    SyslogClientOptions Options() const
    {
        SyslogClientOptions options = OptionsFor("unix:" + CollectorPath().string());
        options.reconnectMax = std::chrono::minutes(10);
        return options;
    }
};

TEST_F(SyslogBackoffTest, ACollectorThatComesSoonAfterTheFirstFailureGetsTheQueueSoon)
{
    const SyslogClientOptions options = Options();
    SyslogClient client(options);
    TestTrace trace;
    trace.time = TraceTime(0);
    trace.text = "waited";
    ASSERT_TRUE(Push(client, trace));
    WaitForStats(client, [](const SyslogClientStats &now) { return !now.lastError.empty(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const UnixDatagramCollector collector(CollectorPath());
    ASSERT_TRUE(collector.IsBound());
    EXPECT_EQ(collector.Receive(std::chrono::seconds(30)), Expected(options, trace));
}

TEST_F(SyslogBackoffTest, ASecondOutageIsRecoveredFromAsFastAsTheFirst)
{
    const SyslogClientOptions options = Options();
    SyslogClient client(options);
    const std::vector<TestTrace> traces = NumberedTraces("outage", 1, 2);
    ASSERT_TRUE(Push(client, traces[0]));
    WaitForStats(client, [](const SyslogClientStats &now) { return !now.lastError.empty(); });
    // Three seconds without a collector grow the back-off past 2.5 s.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    {
        const UnixDatagramCollector collector(CollectorPath());
        ASSERT_TRUE(collector.IsBound());
        ASSERT_EQ(collector.Receive(), Expected(options, traces[0]));
    }

    // Gone again: the next send fails, and the next attempt comes after the
    // floor, not after the back-off the first outage had grown to.
    ASSERT_TRUE(Push(client, traces[1]));
    WaitForStats(client, [](const SyslogClientStats &now) { return !now.connected; });
    const UnixDatagramCollector collector(CollectorPath());
    ASSERT_TRUE(collector.IsBound());
    const auto back = Clock::now();
    EXPECT_EQ(collector.Receive(), Expected(options, traces[1]));
    // Bounded below what the first outage's back-off would have waited.
    EXPECT_LT(Clock::now() - back, std::chrono::seconds(2));
}

} // namespace
} // namespace norv::testing

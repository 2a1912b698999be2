// A collector that stops, is not there yet, or takes nothing: no push waits,
// what is lost is counted and announced, shut-down ends in time, and a flush
// that waits for a dead collector ends once a shut-down begins.
#include "SyslogClientTest.h"
#include "UnixDatagramCollector.h"

#include <future>

namespace norv::testing
{
namespace
{

using pelmbaseutil::AppendRfc3339Time;
using pelmbaseutil::SyslogPri;

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;

// An empty subclass gives these tests a suite name of their own, so they can be instantiated with
// their own choice of transports.
class SyslogOutageTest : public SyslogTransportTest
{
};

// Keeps the order of the traces, since the callers compare element by element and so check order
// and count as well as content.
std::vector<std::string> ExpectedRaw(const SyslogClientOptions &options,
                                     const std::vector<TestTrace> &traces)
{
    std::vector<std::string> raw;
    for (const TestTrace &trace : traces)
    {
        raw.push_back(Expected(options, trace));
    }
    return raw;
}

TEST_P(SyslogOutageTest, AStoppedCollectorHoldsNoPushUpAndItsDropsAreAnnounced)
{
    daemon.Start();
    SyslogClientOptions options = OptionsFor(TargetFor(GetParam().transport));
    options.queueLines = 20;
    SyslogClient client(options);
    const std::vector<TestTrace> before = NumberedTraces("before", 0, 5);
    for (const TestTrace &trace : before)
    {
        ASSERT_TRUE(Push(client, trace));
    }
    // The first five must have arrived before the collector stops; otherwise they could still take
    // places in the queue and change the counts below.
    ASSERT_EQ(daemon.WaitForCount(before.size()).size(), before.size());

    daemon.Stop();
    // Nothing can leave while the collector is down: the queue's 20 places
    // fill, and every later push is turned away at once.
    const std::vector<TestTrace> during = NumberedTraces("during", 5, 100);
    int refused = 0;
    for (const TestTrace &trace : during)
    {
        refused += Push(client, trace) ? 0 : 1;
    }
    // 100 pushes less 20 places. The number is exact, so a line the client is already trying to
    // send must still hold its place.
    EXPECT_EQ(refused, 80);
    // The client notices the outage in its own time, so the test waits for an error before it
    // looks at the other values.
    SyslogClientStats stats =
        WaitForStats(client, [](const SyslogClientStats &now) { return !now.lastError.empty(); });
    EXPECT_EQ(stats.lost, 80u);
    EXPECT_EQ(stats.queued, 20u);
    EXPECT_FALSE(stats.connected) << stats.lastError << " sent " << stats.sent;
    EXPECT_THAT(stats.lastError, Not(IsEmpty()));

    daemon.Start();
    // Five from before the stop, the 20 that were queued, and one notice of the loss.
    const std::vector<RsyslogMessage> received = daemon.WaitForCount(5 + 20 + 1);
    // Must stop the test on failure: the ranges and back() below need all 26 messages.
    ASSERT_EQ(received.size(), 26u)
        << ::testing::PrintToString(Raw(received)) << daemon.OwnMessages();
    std::vector<TestTrace> delivered = before;
    // The queue keeps the oldest lines and refuses the new ones, so the first 20 pushed during the
    // outage are the ones delivered.
    delivered.insert(delivered.end(), during.begin(), during.begin() + 20);
    const std::vector<std::string> raw = Raw(received);
    EXPECT_THAT(std::vector<std::string>(raw.begin(), raw.begin() + 25),
                ElementsAreArray(ExpectedRaw(options, delivered)));

    // One notice behind them: how many, since the first lost one's time.
    const RsyslogMessage &notice = received.back();
    std::string since;
    // Index 20 is the first line that found no place, and the notice gives that line's time, not
    // the time of its own sending.
    AppendRfc3339Time(since, during[20].time, TimeZone::Utc);
    EXPECT_EQ(notice.msg, "syslog: lost 80 trace lines since " + since + ": the queue to " +
                              SyslogTargetText(options.target) + " was full");
    // The notice goes out as a warning: facility 1 times 8 plus severity 4 is 12.
    EXPECT_EQ(notice.pri, std::to_string(SyslogPri(SyslogFacility::User, PELM_LOG_WARNING)));
    EXPECT_EQ(notice.structuredData, "[trace@32473 sender=\"pelmbaseutil\"]");
    EXPECT_EQ(notice.appName, "norv-syslog-test");

    stats = client.Stats();
    // The notice counts as sent too: 5 + 20 + 1. The number of lost lines stays at 80 after it has
    // been announced.
    EXPECT_EQ(stats.sent, 26u);
    EXPECT_EQ(stats.lost, 80u);
    EXPECT_EQ(stats.queued, 0u);
    EXPECT_TRUE(stats.connected);
}

TEST_P(SyslogOutageTest, ACollectorThatIsNotThereYetGetsTheQueueWhenItComes)
{
    // Started once to learn its ports, then stopped: nothing listens there.
    daemon.Start();
    daemon.Stop();
    const SyslogClientOptions options = OptionsFor(TargetFor(GetParam().transport));
    SyslogClient client(options);
    const std::vector<TestTrace> traces = NumberedTraces("early", 0, 3);
    for (const TestTrace &trace : traces)
    {
        EXPECT_TRUE(Push(client, trace));
    }
    // Waiting for an error proves that at least one attempt failed before the collector starts, so
    // the lines below really survived an outage.
    SyslogClientStats stats =
        WaitForStats(client, [](const SyslogClientStats &now) { return !now.lastError.empty(); });
    EXPECT_FALSE(stats.connected);
    // A failed attempt costs nothing: all three lines stay queued and none is counted as lost.
    EXPECT_EQ(stats.queued, 3u);
    EXPECT_EQ(stats.lost, 0u);

    daemon.Start();
    EXPECT_THAT(Raw(daemon.WaitForCount(traces.size())),
                ElementsAreArray(ExpectedRaw(options, traces)));
    // A message can reach the collector before the client has counted it, so the count is awaited
    // too.
    stats = WaitForStats(client, [](const SyslogClientStats &now) { return now.sent == 3; });
    EXPECT_EQ(stats.sent, 3u);
    EXPECT_EQ(stats.lost, 0u);
    EXPECT_TRUE(stats.connected);
}

INSTANTIATE_TEST_SUITE_P(Transports, SyslogOutageTest,
                         ::testing::Values(TransportRow{"Unix", SyslogTransport::UnixDatagram},
                                           TransportRow{"Tcp", SyslogTransport::Tcp},
                                           TransportRow{"Tls", SyslogTransport::Tls}),
                         RowName());

// Runs the client's shut-down on another thread and fails if it has not
// returned within a minute, far past its bound.
void ShutDownWithinAMinute(SyslogClient &client)
{
    // The async policy forces a thread. A deferred task would not start on its own, and wait_for
    // would report it as deferred, never as ready.
    std::future<void> done = std::async(std::launch::async, [&client] { client.Shutdown(); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "Shutdown did not return";
}

TEST_F(SyslogClientTest, ShutdownEndsInTimeWhenNoCollectorIsThere)
{
    // Nothing binds this socket path in the test's folder, so no attempt to send can succeed.
    SyslogClientOptions options = OptionsFor("unix:" + (folder.Path() / "nobody.sock").string());
    options.shutdownBound = std::chrono::milliseconds(300);
    SyslogClient client(options);
    for (const TestTrace &trace : NumberedTraces("unsent", 0, 50))
    {
        ASSERT_TRUE(Push(client, trace));
    }
    ShutDownWithinAMinute(client);
    const SyslogClientStats stats = client.Stats();
    EXPECT_EQ(stats.sent, 0u);
    // Lines still queued when the bound runs out move to the lost count, which leaves the queue
    // empty.
    EXPECT_EQ(stats.lost, 50u);
    EXPECT_EQ(stats.queued, 0u);
    EXPECT_FALSE(stats.connected);
}

TEST_F(SyslogClientTest, ShutdownEndsInTimeWhenTheCollectorTakesNothing)
{
    // Never accepted: the connection completes in the backlog, its buffers
    // fill, then every write waits.
    const LoopbackListener listener;
    // The listener is declared before the client and so outlives it; its port stays open
    // throughout the shut-down.
    SyslogClientOptions options = OptionsFor(listener.Target());
    options.shutdownBound = std::chrono::milliseconds(300);
    // 400 texts of 64 KiB are 25 MiB, so 64 MiB takes them all and no push fails for want of
    // bytes.
    options.queueBytes = std::size_t{64} << 20;
    SyslogClient client(options);
    // More than the loopback's buffers hold.
    constexpr int TraceCount = 400;
    TestTrace trace;
    trace.text = std::string(64 << 10, 't');
    for (int index = 0; index < TraceCount; ++index)
    {
        trace.time = TraceTime(index);
        ASSERT_TRUE(Push(client, trace));
    }
    // Some lines must have gone out first. This shows that the connection stands, so the shut-down
    // meets a blocked write and not a missing collector.
    EXPECT_GT(WaitForStats(client, [](const SyslogClientStats &now) { return now.sent > 0; }).sent,
              0u);
    ShutDownWithinAMinute(client);
    const SyslogClientStats stats = client.Stats();
    // Each line ends up in exactly one of the two counts. Sent means handed to the connection, as
    // nobody reads at the other end.
    EXPECT_EQ(stats.sent + stats.lost, static_cast<std::uint64_t>(TraceCount));
    EXPECT_GT(stats.lost, 0u);
    EXPECT_EQ(stats.queued, 0u);
}

TEST_F(SyslogClientTest, AFlushHeldByADeadCollectorReturnsOnceAShutDownBegins)
{
    const std::filesystem::path socket = folder.Path() / "collector.sock";
    SyslogClientOptions options = OptionsFor("unix:" + socket.string());
    // Far past any wait of the test: only the shut-down can end the flush.
    options.shutdownBound = std::chrono::minutes(2);
    SyslogClient client(options);
    ASSERT_TRUE(Push(client, NumberedTraces("unsent", 0, 1).front()));
    std::future<void> flushed =
        std::async(std::launch::async, [&client] { client.WaitUntilSent(); });
    WaitForStats(client, [](const SyslogClientStats &now) { return !now.lastError.empty(); });
    // The collector has failed, and the flush still waits for it.
    EXPECT_EQ(flushed.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    client.BeginShutdown();
    EXPECT_EQ(flushed.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the flush went on waiting after the shut-down began";
    EXPECT_EQ(client.Stats().queued, 1u);
    // The collector comes, so that the shut-down need not wait out its bound.
    const UnixDatagramCollector collector(socket);
    ASSERT_TRUE(collector.IsBound());
    client.Shutdown();
    EXPECT_EQ(client.Stats().sent, 1u);
}

} // namespace
} // namespace norv::testing

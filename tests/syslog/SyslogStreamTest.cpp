// Octet-counted framing over TCP, against a collector of the test's own that
// breaks the first connection in the middle of the stream: the frame that
// was being written goes whole on the next connection.
#include "SyslogClientTest.h"

#include <future>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace norv::testing
{
namespace
{

using ::testing::ElementsAreArray;

constexpr int PatienceMs = 60000;

// Reads from fd until stop says the bytes are enough, the peer closes, or a
// minute passes without a byte.
template <typename Stop>
std::string ReadUntil(int fd, Stop stop)
{
    std::string bytes;
    char buffer[65536];
    while (!stop(bytes))
    {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, PatienceMs) != 1)
        {
            break;
        }
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
        {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

// Waits until the client has sent nothing for a while: its writes wait for
// room in the connection's buffers.
void WaitUntilBlocked(const SyslogClient &client)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::uint64_t sent = client.Stats().sent;
    while (std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::uint64_t now = client.Stats().sent;
        if (now == sent)
        {
            return;
        }
        sent = now;
    }
}

// The whole "<length> <message>" frames at the start of a stream; complete
// is false when anything else follows them than the start of one more.
std::vector<std::string> Frames(const std::string &stream, bool &complete)
{
    std::vector<std::string> frames;
    std::size_t at = 0;
    complete = true;
    while (at < stream.size())
    {
        const std::size_t blank = stream.find(' ', at);
        if (blank == std::string::npos || blank == at)
        {
            complete = false;
            break;
        }
        std::size_t length = 0;
        for (std::size_t digit = at; digit < blank; ++digit)
        {
            if (stream[digit] < '0' || stream[digit] > '9')
            {
                complete = false;
                return frames;
            }
            length = length * 10 + static_cast<std::size_t>(stream[digit] - '0');
        }
        if (stream.size() - blank - 1 < length)
        {
            complete = false;
            break;
        }
        frames.push_back(stream.substr(blank + 1, length));
        at = blank + 1 + length;
    }
    return frames;
}

// How the collector breaks the first connection while the client is in the
// middle of a write.
struct BreakRow
{
    std::string name;
    void (*breakConnection)(int fd);
};

using SyslogStreamBreakTest = WithParam<SyslogClientTest, BreakRow>;

TEST_P(SyslogStreamBreakTest, AFrameCutOffByABrokenConnectionGoesWholeOnTheNextOne)
{
    const LoopbackListener listener;
    SyslogClientOptions options = OptionsFor(listener.Target());
    options.queueBytes = std::size_t{64} << 20;
    SyslogClient client(options);
    // Far more than the loopback's buffers hold, so that the client is in
    // the middle of a write when the first connection breaks.
    std::vector<TestTrace> traces;
    for (int index = 0; index < 200; ++index)
    {
        TestTrace trace;
        trace.time = TraceTime(index);
        trace.text = "trace " + std::to_string(index) + " " + std::string(64 << 10, 'x');
        traces.push_back(trace);
        ASSERT_TRUE(Push(client, trace));
    }

    const int first = listener.Accept(PatienceMs);
    ASSERT_GE(first, 0);
    // Read a little once the buffers are full, and break the connection once
    // they are full again: the client then waits in the middle of a frame.
    WaitUntilBlocked(client);
    const std::string firstBytes =
        ReadUntil(first, [](const std::string &bytes) { return bytes.size() >= 200000; });
    WaitUntilBlocked(client);
    GetParam().breakConnection(first);

    const int second = listener.Accept(PatienceMs);
    ASSERT_GE(second, 0);
    const std::string lastMessage = Expected(options, traces.back());
    const std::string secondBytes =
        ReadUntil(second,
                  [&](const std::string &bytes)
                  {
                      return bytes.size() >= lastMessage.size() &&
                             bytes.compare(bytes.size() - lastMessage.size(), lastMessage.size(),
                                           lastMessage) == 0;
                  });
    close(second);

    bool complete = false;
    const std::vector<std::string> firstFrames = Frames(firstBytes, complete);
    ASSERT_FALSE(firstFrames.empty());
    const std::vector<std::string> secondFrames = Frames(secondBytes, complete);
    EXPECT_TRUE(complete) << "the second connection does not start with a whole frame";
    ASSERT_FALSE(secondFrames.empty());
    // The first connection's frames and the second's are each a run of the
    // traces in order, the second's up to the last; what the kernel had
    // taken for the broken connection may be missing between them.
    std::size_t start = 0;
    while (start < traces.size() && Expected(options, traces[start]) != secondFrames.front())
    {
        ++start;
    }
    ASSERT_LT(start, traces.size()) << "the second connection starts with no trace's frame";
    EXPECT_GE(start, firstFrames.size());
    std::vector<std::string> expectedSecond;
    for (std::size_t index = start; index < traces.size(); ++index)
    {
        expectedSecond.push_back(Expected(options, traces[index]));
    }
    EXPECT_THAT(secondFrames, ElementsAreArray(expectedSecond));
    std::vector<std::string> expectedFirst;
    for (std::size_t index = 0; index < firstFrames.size(); ++index)
    {
        expectedFirst.push_back(Expected(options, traces[index]));
    }
    EXPECT_THAT(firstFrames, ElementsAreArray(expectedFirst));
    client.Shutdown();
    EXPECT_EQ(client.Stats().lost, 0u);
}

INSTANTIATE_TEST_SUITE_P(Breaks, SyslogStreamBreakTest,
                         ::testing::Values(
                             // Unread bytes make the close a reset.
                             BreakRow{"Reset", [](int fd) { close(fd); }},
                             // A collector that closes its end first: the reset that follows finds
                             // the client's side closed for reading, and the next write fails with
                             // EPIPE, which raises SIGPIPE unless the client prevents it.
                             BreakRow{"ClosedThenReset",
                                      [](int fd)
                                      {
                                          shutdown(fd, SHUT_WR);
                                          std::this_thread::sleep_for(
                                              std::chrono::milliseconds(100));
                                          close(fd);
                                      }}),
                         RowName());

// A collector that answers every read with a few bytes and reads slowly:
// what it sent back is unread at the client's end when the client is done.
std::string ReadFromATalkingCollector(int fd)
{
    std::string bytes;
    char buffer[4096];
    for (;;)
    {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, PatienceMs) != 1)
        {
            break;
        }
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
        {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
        send(fd, "ok\n", 3, MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    close(fd);
    return bytes;
}

TEST_F(SyslogClientTest, ACollectorThatSendsBytesBackGetsEveryTraceCountedAsSent)
{
    const LoopbackListener listener;
    SyslogClient client(OptionsFor(listener.Target()));
    std::future<std::string> received =
        std::async(std::launch::async,
                   [&listener] { return ReadFromATalkingCollector(listener.Accept(PatienceMs)); });
    constexpr int TraceCount = 7000;
    for (const TestTrace &trace : NumberedTraces("talked back to", 0, TraceCount))
    {
        ASSERT_TRUE(Push(client, trace));
    }
    WaitForStats(client, [](const SyslogClientStats &now) { return now.sent == TraceCount; });
    client.Shutdown();
    const SyslogClientStats stats = client.Stats();
    EXPECT_EQ(stats.sent, static_cast<std::uint64_t>(TraceCount));
    EXPECT_EQ(stats.lost, 0u);

    bool complete = false;
    const std::vector<std::string> frames = Frames(received.get(), complete);
    EXPECT_TRUE(complete);
    EXPECT_EQ(frames.size(), stats.sent);
}

} // namespace
} // namespace norv::testing

// TLS collectors that misbehave, written here: one that answers the
// handshake with garbage, one that stalls in the middle of it, and one that
// closes the connection in the middle of a frame. Whatever they do, the
// caller's pushes return, no write raises SIGPIPE (which would end this test
// program), and the shut-down keeps its bound.
#include "SyslogClientTest.h"
#include "WaitUntil.h"

#include <atomic>
#include <future>
#include <thread>

#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace norv::testing
{
namespace
{

using ::testing::IsEmpty;
using ::testing::Not;

enum class Hostility
{
    SendsGarbage,
    StallsMidHandshake,
    ClosesDuringAFrame
};

// A TLS listener on 127.0.0.1 that serves every connection the same hostile
// way, one at a time, on a thread of its own, and keeps the connections it
// does not close until it goes.
class HostileTlsServer
{
public:
    HostileTlsServer(Hostility how, const CertificateFiles &server) : hostility(how)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            listen(listener, 8) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        {
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
        }
        port = ntohs(address.sin_port);
        // Small buffers, so that a client's writes soon wait for this end.
        const int small = 4096;
        setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        context = SSL_CTX_new(TLS_server_method());
        if (SSL_CTX_use_certificate_chain_file(context, server.certFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(context, server.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        {
            ADD_FAILURE() << "cannot load the server certificate";
        }
        thread = std::thread([this] { Serve(); });
    }

    ~HostileTlsServer()
    {
        stopping = true;
        thread.join();
        for (const int fd : held)
        {
            close(fd);
        }
        close(listener);
        SSL_CTX_free(context);
    }

    HostileTlsServer(const HostileTlsServer &) = delete;
    HostileTlsServer &operator=(const HostileTlsServer &) = delete;

    std::string Target() const { return "tls:127.0.0.1:" + std::to_string(port); }
    int Connections() const { return connections.load(); }

private:
    void Serve()
    {
        while (!stopping)
        {
            pollfd entry{listener, POLLIN, 0};
            if (poll(&entry, 1, 50) != 1)
            {
                continue;
            }
            const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
            {
                continue;
            }
            // Never wait long on the client: a loaded machine still ends.
            const timeval patience{2, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
            setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
            Handle(fd);
            ++connections;
        }
    }

    void Handle(int fd)
    {
        char buffer[4096];
        switch (hostility)
        {
        case Hostility::SendsGarbage:
        {
            const std::string garbage =
                "HTTP/1.1 400 Bad Request\r\n\r\n" + std::string(512, '\x7f');
            [[maybe_unused]] const ssize_t sent =
                send(fd, garbage.data(), garbage.size(), MSG_NOSIGNAL);
            held.push_back(fd);
            return;
        }
        case Hostility::StallsMidHandshake:
        {
            // Reads the client's hello and never answers it.
            [[maybe_unused]] const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            held.push_back(fd);
            return;
        }
        case Hostility::ClosesDuringAFrame:
        {
            SSL *session = SSL_new(context);
            SSL_set_fd(session, fd);
            std::size_t read = 0;
            if (SSL_accept(session) == 1)
            {
                // A few bytes of the first frame, which is far longer, then
                // nothing while the client's writes fill the small buffers
                // and wait.
                SSL_read_ex(session, buffer, 16, &read);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            SSL_free(session);
            // With bytes unread, the close resets the connection.
            close(fd);
            return;
        }
        }
    }

    const Hostility hostility;
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int port = 0;
    SSL_CTX *context = nullptr;
    std::vector<int> held;
    std::atomic<bool> stopping{false};
    std::atomic<int> connections{0};
    std::thread thread;
};

struct HostileRow
{
    std::string name;
    Hostility hostility;
    // Connections it has served when the shut-down begins: more than one
    // shows that the client tried again.
    int connections;
    // No message can have gone out (the handshake never ended).
    bool nothingSent;
    // The client has said so by then (a stalled handshake has 5 s yet).
    bool warned;
};

using HostileTlsTest = WithParam<SyslogClientTest, HostileRow>;

TEST_P(HostileTlsTest, PushesReturnAndTheShutdownKeepsItsBound)
{
    ListenWithTls(false);
    const HostileTlsServer server(GetParam().hostility, certificates->Server());
    SyslogClientOptions options = OptionsFor(server.Target());
    options.shutdownBound = std::chrono::milliseconds(500);
    options.queueBytes = std::size_t{16} << 20;
    CollectedWarnings warnings;
    options.warn = warnings.Collector();
    SyslogClient client(options);

    // More than the loopback's buffers take, so that writes wait for the collector.
    constexpr int TraceCount = 8000;
    std::future<bool> pushed = std::async(std::launch::async,
                                          [&client]
                                          {
                                              bool all = true;
                                              TestTrace trace;
                                              trace.text = std::string(1000, 'h');
                                              for (int index = 0; index < TraceCount; ++index)
                                              {
                                                  trace.time = TraceTime(index);
                                                  all = Push(client, trace) && all;
                                              }
                                              return all;
                                          });
    ASSERT_EQ(pushed.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the pushes did not return";
    EXPECT_TRUE(pushed.get());
    WaitUntil(DeadlineIn(std::chrono::seconds(60)),
              [&] { return server.Connections() >= GetParam().connections; });
    ASSERT_GE(server.Connections(), GetParam().connections)
        << client.Stats().lastError << " sent " << client.Stats().sent << " queued "
        << client.Stats().queued;

    const auto start = std::chrono::steady_clock::now();
    client.Shutdown();
    // The bound is the point: its 500 ms and the waits' 50 ms slices, with
    // room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              options.shutdownBound + std::chrono::milliseconds(1500));
    const SyslogClientStats stats = client.Stats();
    EXPECT_EQ(stats.sent + stats.lost, static_cast<std::uint64_t>(TraceCount));
    EXPECT_EQ(stats.queued, 0u);
    EXPECT_FALSE(stats.connected);
    if (GetParam().nothingSent)
    {
        EXPECT_EQ(stats.sent, 0u);
    }
    if (GetParam().warned)
    {
        EXPECT_THAT(warnings.Texts(), Not(IsEmpty()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tls, HostileTlsTest,
    ::testing::Values(
        HostileRow{"SendsGarbage", Hostility::SendsGarbage, 2, true, true},
        HostileRow{"StallsMidHandshake", Hostility::StallsMidHandshake, 1, true, false},
        HostileRow{"ClosesDuringAFrame", Hostility::ClosesDuringAFrame, 2, false, true}),
    RowName());

} // namespace
} // namespace norv::testing

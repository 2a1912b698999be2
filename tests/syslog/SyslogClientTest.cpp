/*
 * Supplies what the syslog client's tests share: traces with predictable times and texts, client
 * options, expected messages, and waiting on the client's counters. A test typically takes options
 * from OptionsFor, pushes traces, waits with WaitForStats, and compares what arrived with
 * Expected, which works from the same options and trace. For TLS, ListenWithTls must come before
 * OptionsFor, because the CA file enters the options only once the certificates exist.
 */
#include "SyslogClientTest.h"

#include "WaitUntil.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace norv::testing
{

SyslogRecord TestTrace::View() const
{
    return SyslogRecord{time, level, sender, fileModule, text};
}

// The odd microsecond makes the digits below the millisecond differ too: index 2 gives
// 14:04:05.002002.
std::chrono::system_clock::time_point TraceTime(int index)
{
    // 2026-12-22T14:04:05Z, then one traces every 1.001 ms.
    return std::chrono::system_clock::from_time_t(1797948245) +
           std::chrono::microseconds(1001) * index;
}

std::vector<TestTrace> NumberedTraces(const std::string &prefix, int first, int count)
{
    std::vector<TestTrace> traces;
    for (int index = first; index < first + count; ++index)
    {
        TestTrace trace;
        trace.time = TraceTime(index);
        trace.text = prefix + " " + std::to_string(index);
        traces.push_back(trace);
    }
    return traces;
}

void SendTwoFromForkedChild(SyslogClient &client, int first)
{
    // Comes before any push, so that the child's traces do not go out on the connection inherited
    // from the parent.
    client.AfterForkInChild();
    bool pushed = true;
    for (const TestTrace &trace : NumberedTraces("child", first, 2))
    {
        // Push stands left of &&, so the second trace is pushed even when the first was refused.
        pushed = client.Push(trace.time, trace.level, trace.sender, trace.fileModule, trace.text) &&
                 pushed;
    }
    // Gives the client time to send before it is shut down. The result is not needed, as the final
    // counters decide.
    WaitUntil(DeadlineIn(std::chrono::seconds(60)), [&client] { return client.Stats().sent >= 2; });
    client.Shutdown();
    const SyslogClientStats stats = client.Stats();
    // Exactly two must have been sent, so a third message fails the check as well. _exit runs no
    // exit handlers and does not flush stdio buffers copied from the parent, whose output would
    // otherwise appear twice.
    _exit(pushed && stats.sent == 2 && stats.lost == 0 ? 0 : 1);
}

LoopbackListener::LoopbackListener() : fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in address is still 0, which makes bind choose a free one; getsockname then writes
    // it back into address, so it has to follow bind. A failure is recorded, not thrown.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        listen(fd, 4) != 0 || getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
    {
        ADD_FAILURE() << "cannot listen on 127.0.0.1";
    }
    port = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener()
{
    close(fd);
}

std::string LoopbackListener::Target() const
{
    return "tcp:127.0.0.1:" + std::to_string(port);
}

int LoopbackListener::Accept(int timeoutMs) const
{
    pollfd entry{fd, POLLIN, 0};
    // The system completes connections into the listen queue by itself, so a client can be
    // connected before, or without, a call to this.
    return poll(&entry, 1, timeoutMs) == 1 ? accept4(fd, nullptr, nullptr, SOCK_CLOEXEC) : -1;
}

// GoogleTest sets the parameter before it creates the fixture, so GetParam works here already. The
// base constructor has run by now, and the test has not yet started the daemon.
SyslogTransportTest::SyslogTransportTest()
{
    if (GetParam().transport == SyslogTransport::Tls)
    {
        ListenWithTls(false);
    }
}

void SyslogClientTest::ListenWithTls(bool clientCertificateRequired, ServerCertificate server)
{
    const std::filesystem::path where = folder.Path() / "certificates";
    std::filesystem::create_directories(where);
    // Runs openssl for the whole set, whichever certificate is shown, and throws when a run fails.
    // The folder must exist by now.
    certificates.emplace(where);
    // server points to a member function, so it is called on the set just made:
    // &TestCertificates::Expired has the daemon show the expired certificate.
    daemon.ListenWithTls(RsyslogTlsListener{((*certificates).*server)(), certificates->CaFile(),
                                            clientCertificateRequired});
}

std::function<void(const std::string &)> CollectedWarnings::Collector()
{
    return [this](const std::string &text)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        texts.push_back(text);
    };
}

std::vector<std::string> CollectedWarnings::Texts() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    // The copy is made while the lock is held, so the caller can read it while further warnings
    // come in.
    return texts;
}

SyslogClientOptions SyslogClientTest::OptionsFor(const std::string &target) const
{
    SyslogClientOptions options;
    const std::optional<SyslogTarget> parsed = ParseSyslogTarget(target);
    // Records a failure but goes on, so the next line falls back to a default target instead of
    // reading an empty optional.
    EXPECT_TRUE(parsed.has_value()) << target;
    options.target = parsed.value_or(SyslogTarget{});
    options.identity.hostName = "norv-test-host";
    options.identity.appName = "norv-syslog-test";
    options.identity.timeZone = TimeZone::Utc;
    options.identity.processId = static_cast<long>(getpid());
    // These tests compare RFC 5424 messages on every transport; the local
    // form's bytes are tested on their own (SyslogLocalMessageTest).
    options.format = SyslogFormat::Rfc5424;
    options.reconnectMin = std::chrono::milliseconds(10);
    options.reconnectMax = std::chrono::milliseconds(200);
    if (certificates)
    {
        options.tls.caFile = certificates->CaFile().string();
    }
    return options;
}

std::string SyslogClientTest::TargetFor(SyslogTransport transport) const
{
    // There is no default label, so a compiler can warn when a transport is added but not handled
    // here. Tcp leaves the switch for the return at the end.
    switch (transport)
    {
    case SyslogTransport::UnixDatagram:
        return daemon.Rfc5424UnixTarget();
    case SyslogTransport::Udp:
        return daemon.UdpTarget();
    case SyslogTransport::Tls:
        return daemon.TlsTarget();
    case SyslogTransport::Relp:
    case SyslogTransport::RelpTls:
        return daemon.RelpTarget();
    case SyslogTransport::Tcp:
        break;
    }
    return daemon.TcpTarget();
}

bool SendsWhole(SyslogTransport transport)
{
    return FormOf(transport).stream || transport == SyslogTransport::Relp ||
           transport == SyslogTransport::RelpTls;
}

std::string Expected(const SyslogClientOptions &options, const TestTrace &trace)
{
    SyslogIdentity identity = options.identity;
    // Taken afresh, because a forked child that uses its parent's options has another process id.
    identity.processId = static_cast<long>(getpid());
    std::string message;
    AppendSyslogMessage(message, identity, trace.View(),
                        SendsWhole(options.target.transport) ? kNoSyslogMessageBound
                                                             : kMaxSyslogDatagramBytes);
    return message;
}

bool SyslogClientTest::Push(SyslogClient &client, const TestTrace &trace)
{
    return client.Push(trace.time, trace.level, trace.sender, trace.fileModule, trace.text);
}

SyslogClientStats
SyslogClientTest::WaitForStats(const SyslogClient &client,
                               const std::function<bool(const SyslogClientStats &)> &done)
{
    SyslogClientStats stats;
    // stats is assigned inside the condition, so the counters returned are the very ones done last
    // judged, not a later reading. Running out of time records no failure: the caller must check
    // the counters itself.
    WaitUntil(DeadlineIn(std::chrono::seconds(60)),
              [&]
              {
                  stats = client.Stats();
                  return done(stats);
              });
    return stats;
}

std::vector<std::string> SyslogClientTest::Raw(const std::vector<RsyslogMessage> &messages)
{
    std::vector<std::string> raw;
    for (const RsyslogMessage &message : messages)
    {
        raw.push_back(message.raw);
    }
    return raw;
}

} // namespace norv::testing

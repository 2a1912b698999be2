// Syslog over TLS against rsyslogd's TLS input: a collector whose
// certificate cannot be trusted, or that speaks no TLS, gets nothing, and the
// client says why once and keeps the traces queued; the handshake asks for
// the name the certificate must carry (SNI); a collector that asks for a
// client certificate takes the right one and refuses a client without.
#include "SyslogClientTest.h"
#include "TlsNameRecorder.h"

#include <fstream>
#include <thread>

namespace norv::testing
{
namespace
{

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Long enough for the client to try again many times with the test's
// back-off (10 ms doubling to 200 ms).
constexpr std::chrono::milliseconds SeveralRetries{1500};

std::vector<std::string> TextsOf(const std::vector<RsyslogMessage> &received)
{
    std::vector<std::string> texts;
    for (const RsyslogMessage &message : received)
    {
        texts.push_back(message.msg);
    }
    return texts;
}

struct RefusedServer
{
    std::string name;
    // The certificate the daemon's TLS input shows.
    ServerCertificate server;
    // The client dials the daemon's plain TCP input instead.
    bool plainTcp;
    // syslog.tlsPeerName; empty: the target's host, 127.0.0.1.
    std::string peerName;
    // What the warning and the last error say about why.
    std::string reason;
};

using RefusedServerTest = WithParam<SyslogClientTest, RefusedServer>;

TEST_P(RefusedServerTest, GetsNothingAndTheClientSaysWhyOnceAndKeepsTheTraces)
{
    const RefusedServer &row = GetParam();
    ListenWithTls(false, row.server);
    daemon.Start();
    const std::string target = row.plainTcp
                                   ? "tls:" + daemon.TcpTarget().substr(std::string("tcp:").size())
                                   : daemon.TlsTarget();
    SyslogClientOptions options = OptionsFor(target);
    options.tls.peerName = row.peerName;
    CollectedWarnings warnings;
    options.warn = warnings.Collector();
    const std::vector<TestTrace> traces = NumberedTraces("refused", 0, 3);
    {
        SyslogClient client(options);
        for (const TestTrace &trace : traces)
        {
            ASSERT_TRUE(Push(client, trace));
        }
        SyslogClientStats stats = WaitForStats(client, [](const SyslogClientStats &now)
                                               { return !now.lastError.empty(); });
        std::this_thread::sleep_for(SeveralRetries);
        stats = client.Stats();
        EXPECT_THAT(stats.lastError, HasSubstr(row.reason));
        EXPECT_FALSE(stats.connected);
        EXPECT_EQ(stats.sent, 0u);
        EXPECT_EQ(stats.lost, 0u);
        EXPECT_EQ(stats.queued, traces.size());
        // Once, however often it tried.
        EXPECT_THAT(warnings.Texts(),
                    ElementsAre(AllOf(HasSubstr("cannot send to syslog " + target),
                                      HasSubstr(row.reason))));

        client.Shutdown();
        stats = client.Stats();
        EXPECT_EQ(stats.sent, 0u);
        EXPECT_EQ(stats.lost, traces.size());
    }
    // A plain TCP input takes the handshake's bytes as a message of their
    // own, but no trace.
    for (const std::string &text : TextsOf(daemon.Received()))
    {
        EXPECT_THAT(text, Not(HasSubstr("refused "))) << daemon.OwnMessages();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tls, RefusedServerTest,
    ::testing::Values(
        RefusedServer{"SignedByAnotherCa", &TestCertificates::SignedByAnotherCa, false, "",
                      "the collector's certificate is refused: unable to get local issuer "
                      "certificate"},
        RefusedServer{"ForAnotherAddress", &TestCertificates::ForAnotherName, false, "",
                      "the collector's certificate is refused: IP address mismatch (peer name "
                      "\"127.0.0.1\")"},
        RefusedServer{"ForAnotherName", &TestCertificates::ForAnotherName, false, "localhost",
                      "the collector's certificate is refused: hostname mismatch (peer name "
                      "\"localhost\")"},
        // Only a whole label may be a wildcard: OpenSSL allows none in a
        // name's last two labels, so "local*" never names localhost...
        RefusedServer{"ForAPartialWildcardOfTheWholeName", &TestCertificates::ForPartialWildcards,
                      false, "localhost",
                      "the collector's certificate is refused: hostname mismatch (peer name "
                      "\"localhost\")"},
        // ...but "local*.example.net" would name localhost.example.net.
        RefusedServer{"ForAPartialWildcardOfTheFirstLabel", &TestCertificates::ForPartialWildcards,
                      false, "localhost.example.net",
                      "the collector's certificate is refused: hostname mismatch (peer name "
                      "\"localhost.example.net\")"},
        RefusedServer{"Expired", &TestCertificates::Expired, false, "",
                      "the collector's certificate is refused: certificate has expired"},
        RefusedServer{"SpeaksPlainTcp", &TestCertificates::Server, true, "",
                      ": no answer within 5 s"}),
    RowName());

struct MutualTls
{
    std::string name;
    // The client shows the client certificate of the test's CA.
    bool withCertificate;
};

using MutualTlsTest = WithParam<SyslogClientTest, MutualTls>;

TEST_P(MutualTlsTest, ACollectorThatAsksForACertificateTakesOnlyAClientWithOne)
{
    ListenWithTls(true);
    daemon.Start();
    SyslogClientOptions options = OptionsFor(daemon.TlsTarget());
    if (GetParam().withCertificate)
    {
        options.tls.certFile = certificates->Client().certFile.string();
        options.tls.keyFile = certificates->Client().keyFile.string();
    }
    CollectedWarnings warnings;
    options.warn = warnings.Collector();
    const std::vector<TestTrace> traces = NumberedTraces("mutual", 0, 3);
    SyslogClient client(options);
    for (const TestTrace &trace : traces)
    {
        ASSERT_TRUE(Push(client, trace));
    }
    if (GetParam().withCertificate)
    {
        std::vector<std::string> expected;
        for (const TestTrace &trace : traces)
        {
            expected.push_back(Expected(options, trace));
        }
        EXPECT_THAT(Raw(daemon.WaitForCount(traces.size())), ElementsAreArray(expected))
            << daemon.OwnMessages();
        const SyslogClientStats stats =
            WaitForStats(client, [](const SyslogClientStats &now) { return now.sent == 3; });
        EXPECT_EQ(stats.sent, 3u);
        EXPECT_TRUE(stats.connected);
        EXPECT_THAT(warnings.Texts(), IsEmpty());
        return;
    }
    WaitForStats(client, [](const SyslogClientStats &now) { return !now.lastError.empty(); });
    std::this_thread::sleep_for(SeveralRetries);
    const SyslogClientStats stats = client.Stats();
    EXPECT_EQ(stats.sent, 0u);
    EXPECT_EQ(stats.queued, traces.size());
    EXPECT_FALSE(stats.connected);
    EXPECT_THAT(stats.lastError, HasSubstr("certificate required"));
    EXPECT_THAT(warnings.Texts(), ElementsAre(HasSubstr("certificate required")));
    EXPECT_THAT(daemon.Received(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Tls, MutualTlsTest,
                         ::testing::Values(MutualTls{"WithTheRightClientCertificate", true},
                                           MutualTls{"WithoutAClientCertificate", false}),
                         RowName());

struct ServerNameRow
{
    std::string name;
    // The target's host, and syslog.tlsPeerName.
    std::string host;
    std::string peerName;
    // What the collector hears the client ask for.
    std::string serverName;
};

using ServerNameTest = WithParam<SyslogClientTest, ServerNameRow>;

TEST_P(ServerNameTest, TheHandshakeAsksForTheNameTheCertificateMustCarry)
{
    certificates.emplace(folder.Path());
    const TlsNameRecorder collector(certificates->Server());
    SyslogClientOptions options =
        OptionsFor("tls:" + GetParam().host + ":" + std::to_string(collector.Port()));
    options.tls.peerName = GetParam().peerName;
    SyslogClient client(options);
    ASSERT_TRUE(Push(client, NumberedTraces("named", 0, 1).front()));
    EXPECT_EQ(collector.NameOfNextClient(std::chrono::minutes(1)), GetParam().serverName);
}

INSTANTIATE_TEST_SUITE_P(
    Tls, ServerNameTest,
    ::testing::Values(ServerNameRow{"TheTargetsHost", "localhost", "", "localhost"},
                      ServerNameRow{"ThePeerName", "127.0.0.1", "localhost", "localhost"},
                      // A server name is a host name, never an address.
                      ServerNameRow{"NoneForAnAddress", "127.0.0.1", "", "<none>"}),
    RowName());

TEST_F(SyslogClientTest, AKeyFileThatCannotBeUsedIsNamedButNeverShown)
{
    ListenWithTls(true);
    daemon.Start();
    const std::filesystem::path keyFile = folder.Path() / "broken.key";
    const std::string secret = "c2VjcmV0IGtleSBtYXRlcmlhbCB0aGF0IG11c3Qgc3RheSB1bnNhaWQ";
    std::ofstream(keyFile) << "-----BEGIN PRIVATE KEY-----\n" << secret << "\n";
    SyslogClientOptions options = OptionsFor(daemon.TlsTarget());
    options.tls.certFile = certificates->Client().certFile.string();
    options.tls.keyFile = keyFile.string();
    CollectedWarnings warnings;
    options.warn = warnings.Collector();
    SyslogClient client(options);
    ASSERT_TRUE(Push(client, NumberedTraces("keyless", 0, 1).front()));
    const SyslogClientStats stats =
        WaitForStats(client, [](const SyslogClientStats &now) { return !now.lastError.empty(); });
    EXPECT_THAT(stats.lastError, HasSubstr("cannot use the client key " + keyFile.string()));
    EXPECT_THAT(stats.lastError, Not(HasSubstr(secret.substr(0, 12))));
    EXPECT_THAT(warnings.Texts(), ElementsAre(AllOf(HasSubstr(keyFile.string()),
                                                    Not(HasSubstr(secret.substr(0, 12))))));
    EXPECT_EQ(stats.queued, 1u);
}

} // namespace
} // namespace norv::testing

// relp+tls against rsyslogd's imrelp with TLS, with certificates the test
// makes: a collector whose certificate checks out gets every trace byte for
// byte; one that does not check out gets nothing, and the client says why
// once, in words, keeping the traces queued.
#include "SyslogClientTest.h"

#include <thread>

namespace norv::testing
{
namespace
{

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

struct RelpTlsRow
{
    std::string name;
    // What the collector shows.
    CertificateFiles (TestCertificates::*server)() const;
    // The client's CA file.
    std::filesystem::path (TestCertificates::*caFile)() const;
    bool delivered;
    // The target's host.
    std::string host = "127.0.0.1";
};

class SyslogRelpTlsTest : public WithParam<SyslogClientTest, RelpTlsRow>
{
protected:
    void SetUp() override { certificates.emplace(folder.Path()); }
};

TEST_P(SyslogRelpTlsTest, OnlyACollectorWhoseCertificateChecksOutGetsTheTraces)
{
    daemon.ListenWithRelp(RsyslogRelpListener{true, ((*certificates).*GetParam().server)()});
    daemon.Start();
    // The daemon's target, with the row's host for its address.
    std::string target = daemon.RelpTarget();
    const std::string address = "127.0.0.1";
    target.replace(target.find(address), address.size(), GetParam().host);
    SyslogClientOptions options = OptionsFor(target);
    options.tls.caFile = ((*certificates).*GetParam().caFile)().string();
    CollectedWarnings warnings;
    options.warn = warnings.Collector();
    const std::vector<TestTrace> traces = NumberedTraces("over relp+tls", 0, 20);
    std::vector<std::string> expected;
    SyslogClient client(options);
    for (const TestTrace &trace : traces)
    {
        ASSERT_TRUE(Push(client, trace));
        expected.push_back(Expected(options, trace));
    }
    if (GetParam().delivered)
    {
        EXPECT_THAT(Raw(daemon.WaitForCount(traces.size())), ElementsAreArray(expected))
            << daemon.OwnMessages();
        client.WaitUntilSent();
        EXPECT_EQ(client.Stats().sent, traces.size());
        EXPECT_THAT(warnings.Texts(), IsEmpty());
        return;
    }
    // Several attempts fail, each the same way.
    const SyslogClientStats stats =
        WaitForStats(client, [](const SyslogClientStats &now) { return !now.lastError.empty(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_THAT(daemon.Received(), IsEmpty());
    EXPECT_EQ(client.Stats().sent, 0u);
    EXPECT_EQ(client.Stats().queued, traces.size());
    EXPECT_EQ(client.Stats().lost, 0u);
    const std::vector<std::string> told = warnings.Texts();
    ASSERT_THAT(told, SizeIs(1));
    EXPECT_THAT(told[0], HasSubstr(target));
    EXPECT_THAT(told[0], HasSubstr(stats.lastError));
    EXPECT_THAT(stats.lastError, HasSubstr("certificate"));
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, SyslogRelpTlsTest,
    ::testing::Values(
        RelpTlsRow{"SignedByTheCa", &TestCertificates::Server, &TestCertificates::CaFile, true},
        // Checked for the name the target gives, not the address it has.
        RelpTlsRow{"ForTheTargetsNameAlone", &TestCertificates::ForLocalhostOnly,
                   &TestCertificates::CaFile, true, "localhost"},
        RelpTlsRow{"CheckedAgainstAnotherCa", &TestCertificates::Server,
                   &TestCertificates::OtherCaFile, false},
        RelpTlsRow{"SignedByAnotherCa", &TestCertificates::SignedByAnotherCa,
                   &TestCertificates::CaFile, false},
        RelpTlsRow{"ForAnotherName", &TestCertificates::ForAnotherName, &TestCertificates::CaFile,
                   false},
        RelpTlsRow{"Expired", &TestCertificates::Expired, &TestCertificates::CaFile, false}),
    RowName());

// librelp's TLS handshake reads with no time limit of its own: a collector
// that stalls in it holds the sending thread, not the shut-down, which keeps
// its bound and counts what was left as lost.
TEST_F(SyslogClientTest, AStalledTlsHandshakeHoldsTheShutDownNoLongerThanItsBound)
{
    certificates.emplace(folder.Path());
    daemon.ListenWithRelp(RsyslogRelpListener{true, certificates->Server()});
    daemon.Start();
    SyslogClientOptions options = OptionsFor(daemon.RelpTarget());
    options.shutdownBound = std::chrono::milliseconds(2000);
    SyslogClient client(options);
    // Frozen, the collector's kernel takes the connection, and nobody answers.
    daemon.Freeze();
    const std::vector<TestTrace> traces = NumberedTraces("stalled", 0, 10);
    for (const TestTrace &trace : traces)
    {
        ASSERT_TRUE(Push(client, trace));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    client.Shutdown();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    const SyslogClientStats stats = client.Stats();
    daemon.Thaw();
    EXPECT_LT(took.count(), (options.shutdownBound + std::chrono::milliseconds(300)).count());
    EXPECT_EQ(stats.sent, 0u);
    EXPECT_EQ(stats.lost, traces.size());
    EXPECT_EQ(stats.queued, 0u);
}

} // namespace
} // namespace norv::testing

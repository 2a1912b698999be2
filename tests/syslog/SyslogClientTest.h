// The fixture of the syslog client's tests against a real rsyslogd: a folder
// of the test's own, a daemon listening there (started by each test when it
// wants it), and the messages the client is expected to send, built as the
// client builds them.
#ifndef NORV_TESTS_SYSLOGCLIENTTEST_H
#define NORV_TESTS_SYSLOGCLIENTTEST_H

#include "NamedRows.h"
#include "RsyslogDaemon.h"
#include "TempFolder.h"

#include "destinations/syslog/SyslogClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace norv::testing
{

// The client under test and what it is made with.
using pelmbaseutil::AppendSyslogMessage;
using pelmbaseutil::FormOf;
using pelmbaseutil::kMaxSyslogDatagramBytes;
using pelmbaseutil::kNoSyslogMessageBound;
using pelmbaseutil::ParseSyslogTarget;
using pelmbaseutil::SyslogClient;
using pelmbaseutil::SyslogClientOptions;
using pelmbaseutil::SyslogClientStats;
using pelmbaseutil::SyslogFacility;
using pelmbaseutil::SyslogFormat;
using pelmbaseutil::SyslogIdentity;
using pelmbaseutil::SyslogRecord;
using pelmbaseutil::SyslogTarget;
using pelmbaseutil::SyslogTargetText;
using pelmbaseutil::SyslogTransport;
using pelmbaseutil::TimeZone;

// One trace with storage of its own.
struct TestTrace
{
    std::chrono::system_clock::time_point time;
    PelmLogLevel level = PELM_LOG_INFO;
    std::string sender = "ModA SubB";
    std::string fileModule;
    std::string text;

    SyslogRecord View() const;
};

// A distinct time for the index-th trace of a test.
std::chrono::system_clock::time_point TraceTime(int index);

// Traces "<prefix> <i>" for i from first to first + count - 1.
std::vector<TestTrace> NumberedTraces(const std::string &prefix, int first, int count);

// Run in a forked child: the client drops the parent's connection, sends
// "child <first>" and "child <first + 1>" on one of its own and shuts down;
// the child then _exits 0 when both were sent and none lost. Only the client
// and plain checks run, so nothing of the parent's test (its fixture, its
// daemon) is touched.
[[noreturn]] void SendTwoFromForkedChild(SyslogClient &client, int first);

// Whether the transport sends texts whole (TCP, TLS and RELP), not cut to a
// datagram's size.
bool SendsWhole(SyslogTransport transport);

// The message a client made with options sends for trace, from this
// process: as built for its transport, cut to a datagram's size for UDP and
// unix.
std::string Expected(const SyslogClientOptions &options, const TestTrace &trace);

struct TransportRow
{
    std::string name;
    SyslogTransport transport;
};

// A TCP listener of the test's own on 127.0.0.1, at a port the system
// chooses: a collector that takes nothing unless the test accepts and reads.
class LoopbackListener
{
public:
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener &) = delete;
    LoopbackListener &operator=(const LoopbackListener &) = delete;

    std::string Target() const;
    // A connection's descriptor, or -1 when none came within the time.
    int Accept(int timeoutMs) const;

private:
    int fd = -1;
    int port = 0;
};

// One of the server certificates of TestCertificates: &TestCertificates::Server.
using ServerCertificate = CertificateFiles (TestCertificates::*)() const;

class SyslogClientTest : public ::testing::Test
{
protected:
    // A fixed identity of the test process, UTC time stamps, a back-off
    // short enough that a test waits little for a collector that came back,
    // and after ListenWithTls the test CA as the one TLS trusts.
    SyslogClientOptions OptionsFor(const std::string &target) const;

    // The target of the daemon's input for transport (after a Start for UDP,
    // TCP and TLS).
    std::string TargetFor(SyslogTransport transport) const;

    // Makes certificates in the test's folder and has the daemon listen for
    // TLS too, before its Start, showing the server certificate that server
    // picks (the good one by default).
    void ListenWithTls(bool clientCertificateRequired,
                       ServerCertificate server = &TestCertificates::Server);

    static bool Push(SyslogClient &client, const TestTrace &trace);

    // Polls the client's counters until done says yes or a minute has passed;
    // returns the last ones read.
    static SyslogClientStats
    WaitForStats(const SyslogClient &client,
                 const std::function<bool(const SyslogClientStats &)> &done);

    // The raw messages, in order.
    static std::vector<std::string> Raw(const std::vector<RsyslogMessage> &messages);

    SyslogClientTest() { daemon.ListenWithRelp(RsyslogRelpListener{}); }

    TempFolder folder;
    RsyslogDaemon daemon{folder.Path()};
    // After ListenWithTls.
    std::optional<TestCertificates> certificates;
};

// The warnings a client gave (SyslogClientOptions::warn), from any thread.
class CollectedWarnings
{
public:
    // For SyslogClientOptions::warn; the object must outlive the client.
    std::function<void(const std::string &)> Collector();
    std::vector<std::string> Texts() const;

private:
    mutable std::mutex mutex;
    std::vector<std::string> texts;
};

// A test over transports' rows: for the Tls row the daemon listens for TLS
// too (ListenWithTls).
class SyslogTransportTest : public WithParam<SyslogClientTest, TransportRow>
{
protected:
    SyslogTransportTest();
};

} // namespace norv::testing

#endif

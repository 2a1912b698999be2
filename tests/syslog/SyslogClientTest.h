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
#include <string>
#include <vector>

namespace norv::testing
{

// The client under test and what it is made with.
using pelmbaseutil::AppendSyslogMessage;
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

// Whether the transport sends texts whole (TCP and RELP), not cut to a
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

class SyslogClientTest : public ::testing::Test
{
protected:
    // A fixed identity of the test process, UTC time stamps, and a back-off
    // short enough that a test waits little for a collector that came back.
    static SyslogClientOptions OptionsFor(const std::string &target);

    // The target of the daemon's input for transport (after a Start for UDP
    // and TCP).
    std::string TargetFor(SyslogTransport transport) const;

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
};

} // namespace norv::testing

#endif

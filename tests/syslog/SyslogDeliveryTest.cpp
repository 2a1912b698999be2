// What the client sends arrives at rsyslogd byte for byte as built, over each
// transport: over TLS exactly as over TCP.
#include "SyslogClientTest.h"

#include "format/EscapedText.h"

#include <unistd.h>

namespace norv::testing
{
namespace
{

using pelmbaseutil::AppendEscapedText;
using pelmbaseutil::SyslogPri;

using ::testing::ElementsAreArray;
using ::testing::Le;
using ::testing::SizeIs;

// An empty subclass gives these tests a suite name of their own, so the transport rows at the end
// are instantiated for them alone.
class SyslogDeliveryTest : public SyslogTransportTest
{
};

TestTrace Trace(int level, std::string sender, std::string fileModule, std::string text)
{
    // Counts on through the whole process, so no two traces share an index. The level is taken as
    // an int so that callers can pass values outside the enumeration, such as 0 and 9.
    static int index = 0;
    TestTrace trace;
    trace.time = TraceTime(index++);
    trace.level = static_cast<PelmLogLevel>(level);
    trace.sender = std::move(sender);
    trace.fileModule = std::move(fileModule);
    trace.text = std::move(text);
    return trace;
}

// Every level, the out-of-range ones too, and hostile texts and senders.
std::vector<TestTrace> HostileTraces()
{
    // Braced elements are evaluated from left to right, so the indices rise in the order of
    // pushing. A second call would give other times, so a test must keep one result for both
    // sending and comparing.
    return {
        Trace(PELM_LOG_ERROR, "ModA SubB", "", "plain error"),
        Trace(PELM_LOG_WARNING, "ModA SubB", "orders", "two\nlines"),
        Trace(PELM_LOG_INFO, "ModA SubB", "", "ctl \x01\x1b[31m\x7f end"),
        Trace(0, "Mod\"A] Sub\\B", "fm]\"\\", "quote\" back\\ bracket] [x@1 a=\"b\"]"),
        Trace(9, "ModA SubB", "", "\xff\xfe invalid, \xc3\xa9 valid, trailing\n"),
        Trace(PELM_LOG_INFO, "Mod\nA Sub\x01", "", "x\n<11>1 2026-12-22T14:04:05Z evil - - - -"),
        Trace(PELM_LOG_WARNING, "ModA SubB", "", ""),
        Trace(PELM_LOG_INFO, "ModA SubB", "", "ends in blanks\n\n"),
    };
}

// The text as the message's MSG part: escaped, a line feed at its end too
// (the manager cuts the trace's own line end before the client).
std::string ExpectedMsg(const TestTrace &trace)
{
    std::string msg;
    AppendEscapedText(msg, trace.text);
    return msg;
}

// The structured data of a built message: after the six blanks of the
// header, up to the blank before the MSG part.
std::string StructuredDataOf(const std::string &message, const std::string &msg)
{
    std::size_t start = 0;
    for (int blank = 0; blank < 6; ++blank)
    {
        // The blanks follow the version, time, host, app name, process id and message id. The
        // message must have all six, since a failed find would wrap start round to 0.
        start = message.find(' ', start) + 1;
    }
    // The end is counted back from msg because the structured data may hold blanks itself. A
    // message with empty text has no blank after its structured data, so nothing is taken off
    // then.
    const std::size_t end = msg.empty() ? message.size() : message.size() - msg.size() - 1;
    return message.substr(start, end - start);
}

TEST_P(SyslogDeliveryTest, EveryLevelArrivesByteForByteAsBuilt)
{
    // The collector listens before the first push, as a UDP datagram sent to a port without a
    // listener is lost.
    daemon.Start();
    const SyslogClientOptions options = OptionsFor(TargetFor(GetParam().transport));
    const std::vector<TestTrace> traces = HostileTraces();
    std::vector<std::string> expected;
    SyslogClient client(options);
    for (const TestTrace &trace : traces)
    {
        ASSERT_TRUE(Push(client, trace));
        expected.push_back(Expected(options, trace));
    }
    const std::vector<RsyslogMessage> received = daemon.WaitForCount(traces.size());
    // This also compares count and order, and stops the test on a mismatch, so the loop below can
    // index received by i.
    ASSERT_THAT(Raw(received), ElementsAreArray(expected)) << daemon.OwnMessages();
    // rsyslogd parsed each as RFC 5424, into the fields the client meant.
    for (std::size_t i = 0; i < traces.size(); ++i)
    {
        SCOPED_TRACE("trace " + std::to_string(i));
        const std::string msg = ExpectedMsg(traces[i]);
        EXPECT_EQ(received[i].pri,
                  std::to_string(SyslogPri(SyslogFacility::User, traces[i].level)));
        EXPECT_EQ(received[i].appName, "norv-syslog-test");
        EXPECT_EQ(received[i].procId, std::to_string(getpid()));
        EXPECT_EQ(received[i].structuredData, StructuredDataOf(expected[i], msg));
        EXPECT_EQ(received[i].msg, msg);
    }
    client.Shutdown();
    // Read after the shut-down has ended the sending thread, when the counters no longer move.
    const SyslogClientStats stats = client.Stats();
    EXPECT_EQ(stats.sent, traces.size());
    EXPECT_EQ(stats.lost, 0u);
    EXPECT_EQ(stats.cut, 0u);
}

TEST_P(SyslogDeliveryTest, A64KibTextArrivesWholeOnStreamsAndCutInDatagrams)
{
    daemon.Start();
    const SyslogClientOptions options = OptionsFor(TargetFor(GetParam().transport));
    TestTrace trace;
    trace.time = TraceTime(0);
    // Each round adds 12 bytes with two-byte and three-byte UTF-8, a control byte and a line feed,
    // so 5462 rounds give 65544 bytes. A cut can therefore meet any of these.
    while (trace.text.size() < 65536)
    {
        trace.text += "caf\xc3\xa9 \x01 \xe2\x82\xac\n";
    }
    SyslogClient client(options);
    ASSERT_TRUE(Push(client, trace));
    const std::vector<RsyslogMessage> received = daemon.WaitForCount(1);
    ASSERT_THAT(received, SizeIs(1)) << daemon.OwnMessages();
    EXPECT_EQ(received[0].raw, Expected(options, trace));
    client.Shutdown();
    const bool stream = SendsWhole(GetParam().transport);
    if (stream)
    {
        EXPECT_GT(received[0].raw.size(), trace.text.size());
    }
    else
    {
        EXPECT_THAT(received[0].raw.size(), Le(kMaxSyslogDatagramBytes));
        // A cut keeps escapes and UTF-8 sequences whole, so the message may end a few bytes below
        // the bound. This limit shows that it drops no more than that.
        EXPECT_GT(received[0].raw.size(), kMaxSyslogDatagramBytes - 16);
    }
    // This counts messages, not bytes, and a cut message still counts as sent.
    EXPECT_EQ(client.Stats().cut, stream ? 0u : 1u);
    EXPECT_EQ(client.Stats().sent, 1u);
}

INSTANTIATE_TEST_SUITE_P(Transports, SyslogDeliveryTest,
                         ::testing::Values(TransportRow{"Unix", SyslogTransport::UnixDatagram},
                                           TransportRow{"Udp", SyslogTransport::Udp},
                                           TransportRow{"Tcp", SyslogTransport::Tcp},
                                           TransportRow{"Tls", SyslogTransport::Tls},
                                           TransportRow{"Relp", SyslogTransport::Relp}),
                         RowName());

} // namespace
} // namespace norv::testing

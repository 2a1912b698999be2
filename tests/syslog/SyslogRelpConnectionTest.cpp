// What the RELP session counts on librelp to do, against a real rsyslogd's
// imrelp: a send does not return while a window of messages is
// unacknowledged, and a graceful close tells whether every acknowledgement
// came. A frozen collector (SIGSTOP) takes bytes into its socket and
// acknowledges nothing.
#include "SyslogClientTest.h"

#include "destinations/syslog/SyslogRelpConnection.h"

#include <set>

namespace norv::testing
{
namespace
{

using pelmbaseutil::kRelpWindow;
using pelmbaseutil::SyslogRelpConnection;
using pelmbaseutil::SyslogSendOutcome;
using pelmbaseutil::SyslogStopTime;

class SyslogRelpConnectionTest : public SyslogClientTest
{
protected:
    void SetUp() override
    {
        daemon.Start();
        options = OptionsFor(daemon.TcpTarget());
    }

    // The messages of traces "<prefix> <i>", as the client builds them.
    std::vector<std::string> Messages(const std::string &prefix, int count) const
    {
        std::vector<std::string> messages;
        for (const TestTrace &trace : NumberedTraces(prefix, 0, count))
        {
            messages.push_back(Expected(options, trace));
        }
        return messages;
    }

    SyslogRelpConnection Session() const
    {
        return SyslogRelpConnection(*ParseSyslogTarget(daemon.RelpTarget()), false, {});
    }

    // Waits until the collector has every one of messages, once or more.
    std::set<std::string> WaitForAll(const std::vector<std::string> &messages) const
    {
        const std::set<std::string> wanted(messages.begin(), messages.end());
        const auto received = daemon.WaitForReceived(
            [&](const std::vector<RsyslogMessage> &now)
            {
                const std::vector<std::string> raw = Raw(now);
                const std::set<std::string> got(raw.begin(), raw.end());
                return std::includes(got.begin(), got.end(), wanted.begin(), wanted.end());
            });
        const std::vector<std::string> raw = Raw(received);
        return std::set<std::string>(raw.begin(), raw.end());
    }

    SyslogSendOutcome Send(SyslogRelpConnection &session, const std::string &message)
    {
        std::size_t accepted = 0;
        return session.Send(message, stop, accepted, error);
    }

    // A graceful close: true when every acknowledgement came.
    bool Settle(SyslogRelpConnection &session)
    {
        session.CloseAfterSending(stop);
        error = session.LastFailure();
        return session.Unacknowledged() == 0;
    }

    SyslogClientOptions options;
    SyslogStopTime stop;
    std::string error;
};

TEST_F(SyslogRelpConnectionTest, ASendDoesNotReturnWhileAWindowIsUnacknowledged)
{
    SyslogRelpConnection session = Session();
    ASSERT_TRUE(session.Connect(stop, error)) << error << daemon.OwnMessages();
    daemon.Freeze();
    const std::vector<std::string> messages = Messages("frozen", kRelpWindow + 1);
    for (std::size_t i = 0; i < static_cast<std::size_t>(kRelpWindow); ++i)
    {
        ASSERT_EQ(Send(session, messages[i]), SyslogSendOutcome::Sent) << i << error;
    }
    EXPECT_EQ(session.TakeAcknowledged(), 0u);
    // The window is full and nothing is acknowledged: the next send fails
    // rather than return with more than a window outstanding.
    EXPECT_EQ(Send(session, messages.back()), SyslogSendOutcome::Broken);
    EXPECT_FALSE(session.IsOpen());
    EXPECT_EQ(session.Unacknowledged(), messages.size());
    daemon.Thaw();

    ASSERT_TRUE(session.Connect(stop, error)) << error;
    ASSERT_TRUE(Settle(session)) << error;
    EXPECT_EQ(session.TakeAcknowledged(), messages.size());
    EXPECT_EQ(session.Unacknowledged(), 0u);
    const std::set<std::string> received = WaitForAll(messages);
    for (const std::string &message : messages)
    {
        EXPECT_EQ(received.count(message), 1u) << message;
    }
}

TEST_F(SyslogRelpConnectionTest, MessagesAWindowBehindTheLastSentAreAcknowledged)
{
    SyslogRelpConnection session = Session();
    ASSERT_TRUE(session.Connect(stop, error)) << error << daemon.OwnMessages();
    const std::vector<std::string> messages = Messages("flowing", 3 * kRelpWindow);
    for (const std::string &message : messages)
    {
        ASSERT_EQ(Send(session, message), SyslogSendOutcome::Sent) << error;
    }
    EXPECT_EQ(session.TakeAcknowledged(), messages.size() - kRelpWindow);
    EXPECT_EQ(session.Unacknowledged(), static_cast<std::size_t>(kRelpWindow));
    ASSERT_TRUE(Settle(session)) << error;
    EXPECT_EQ(session.TakeAcknowledged(), static_cast<std::size_t>(kRelpWindow));
    EXPECT_EQ(daemon.WaitForCount(messages.size()).size(), messages.size());
}

TEST_F(SyslogRelpConnectionTest, AGracefulCloseFailsWhenTheCollectorAcknowledgesNothing)
{
    SyslogRelpConnection session = Session();
    ASSERT_TRUE(session.Connect(stop, error)) << error << daemon.OwnMessages();
    const std::vector<std::string> messages = Messages("unsettled", 5);
    daemon.Freeze();
    for (const std::string &message : messages)
    {
        ASSERT_EQ(Send(session, message), SyslogSendOutcome::Sent) << error;
    }
    EXPECT_FALSE(Settle(session));
    EXPECT_THAT(error, ::testing::HasSubstr(daemon.RelpTarget()));
    EXPECT_EQ(session.TakeAcknowledged(), 0u);
    EXPECT_EQ(session.Unacknowledged(), messages.size());
    daemon.Thaw();

    ASSERT_TRUE(session.Connect(stop, error)) << error;
    ASSERT_TRUE(Settle(session)) << error;
    EXPECT_EQ(session.TakeAcknowledged(), messages.size());
    EXPECT_EQ(WaitForAll(messages).size(), messages.size());
}

} // namespace
} // namespace norv::testing

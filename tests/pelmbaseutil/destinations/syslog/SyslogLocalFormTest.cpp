// The default form of syslog messages on a unix socket, the line that
// syslog(3) sends, against real local collectors that parse it with their
// distributions' default options: rsyslogd's imuxsock and systemd-journald's
// /dev/log read the tag as the program name, the process id, the priority and
// the message with the sender. And syslogFormat picks the form per transport.
#include "JournalDaemon.h"
#include "NamedRows.h"
#include "RsyslogDaemon.h"
#include "TraceManagerTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace norv::testing
{
namespace
{

using pelmbaseutil::FileModuleRoute;
using pelmbaseutil::SyslogFacility;
using pelmbaseutil::SyslogFormat;
using ::testing::SizeIs;

// Set as the app name and expected back from the collector, so it doubles as the tag's program
// name.
constexpr const char *AppName = "billing";

// What a local collector made of one message.
struct Collected
{
    std::string identifier;
    std::string pid;
    // -1 is no valid syslog facility or severity, so a value that was never filled in cannot match
    // an expected one.
    int facility = -1;
    int severity = -1;
    std::string message;
};

// Lets one test body run against either daemon: each subclass reduces its daemon's own record type
// to Collected, so the expectations need not know which collector parsed the line.
class Collector
{
public:
    virtual ~Collector() = default;
    virtual std::string Target() const = 0;
    // The result may differ in size from count, so the tests assert the size before they index
    // into it and print OwnMessages() when it is wrong.
    virtual std::vector<Collected> WaitForCount(std::size_t count) const = 0;
    virtual std::string OwnMessages() const = 0;
};

class RsyslogCollector : public Collector
{
public:
    // Starting the daemon here means that a Collector, once made, has had Start() called before
    // anyone asks for its Target().
    explicit RsyslogCollector(const std::filesystem::path &folder) : daemon(folder)
    {
        daemon.Start();
    }
    std::string Target() const override { return daemon.UnixTarget(); }
    std::vector<Collected> WaitForCount(std::size_t count) const override
    {
        std::vector<Collected> collected;
        for (const RsyslogMessage &message : daemon.WaitForCount(count))
        {
            // A syslog PRI is facility * 8 + severity, so 155 splits into facility 19 and severity
            // 3. std::stoi throws on text that is not a number, which fails the test.
            const int pri = std::stoi(message.pri);
            // rsyslogd keeps the blank after the tag's colon in %msg%.
            const std::string msg =
                message.msg.rfind(' ', 0) == 0 ? message.msg.substr(1) : message.msg;
            // Checks the whole tag, for example "billing[123]:", because the parsed name and id
            // alone would not show a stray character around them. A mismatch is recorded with the
            // raw line and the loop goes on.
            EXPECT_EQ(message.tag, message.programName + "[" + message.procId + "]:")
                << message.raw;
            collected.push_back({message.programName, message.procId, pri / 8, pri % 8, msg});
        }
        return collected;
    }
    std::string OwnMessages() const override { return daemon.OwnMessages(); }

private:
    RsyslogDaemon daemon;
};

class JournalCollector : public Collector
{
public:
    explicit JournalCollector(const std::filesystem::path &folder) : daemon(folder)
    {
        daemon.Start();
    }
    std::string Target() const override { return daemon.DevLogTarget(); }
    std::vector<Collected> WaitForCount(std::size_t count) const override
    {
        std::vector<Collected> collected;
        for (const JournalEntry &entry : daemon.WaitForCount(count))
        {
            // The journal entry already holds facility and priority apart, as decimal text, so
            // they are only converted here, not split from a PRI.
            collected.push_back({entry.identifier, entry.pid, std::stoi(entry.facility),
                                 std::stoi(entry.priority), entry.message});
        }
        return collected;
    }
    std::string OwnMessages() const override { return daemon.OwnMessages(); }

private:
    JournalDaemon daemon;
};

// Plain function pointers keep the static table free of side effects: no daemon is probed or
// started until SetUp calls them for its own row.
struct CollectorRow
{
    std::string name;
    // Empty when this machine can run the collector.
    std::string (*whyItCannotRun)();
    std::unique_ptr<Collector> (*start)(const std::filesystem::path &folder);
};

// The Rsyslogd row gives an empty reason, so it is never skipped; only Journald can be, when its
// check returns a text.
const CollectorRow Collectors[] = {
    {"Rsyslogd", [] { return std::string(); },
     [](const std::filesystem::path &folder) -> std::unique_ptr<Collector>
     { return std::make_unique<RsyslogCollector>(folder); }},
    {"Journald", &JournalDaemon::WhyItCannotRun,
     [](const std::filesystem::path &folder) -> std::unique_ptr<Collector>
     { return std::make_unique<JournalCollector>(folder); }},
};

class LocalCollectorTest : public WithParam<TraceManagerTest, CollectorRow>
{
protected:
    void SetUp() override
    {
        WithParam<TraceManagerTest, CollectorRow>::SetUp();
        const std::string why = GetParam().whyItCannotRun();
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so the collector,
        // still null at this point, is not dereferenced.
        if (!why.empty())
        {
            GTEST_SKIP() << "cannot run " << GetParam().name << " here: " << why;
        }
        std::filesystem::create_directory(Root() / "collector");
        collector = GetParam().start(Root() / "collector");
    }

    // The defaults but for the destination, the collector's socket and a
    // facility of its own.
    DebugMgrOptions CollectorOptions() const
    {
        // Call this only after SetUp has made the collector, since the target is read from it.
        DebugMgrOptions options = Options();
        options.destination = TraceDestination::Syslog;
        options.syslog.target = collector->Target();
        options.syslog.facility = SyslogFacility::Local3;
        return options;
    }

    // Destroyed with the fixture, after TearDown, so the daemon object still exists while TearDown
    // runs.
    std::unique_ptr<Collector> collector;
};

TEST_P(LocalCollectorTest, ReadsTheTagPidPriorityAndMessageWithItsSender)
{
    DebugMgrOptions options = CollectorOptions();
    options.syslog.appName = AppName;
    // With this route the file module travels in the message itself: the trace to "orders" arrives
    // with fileModule="orders" inside the sender's brackets.
    options.file.moduleRoute = FileModuleRoute::Syslog;
    ASSERT_TRUE(StartManager(options));
    EXPECT_TRUE(Trace("Billing shell", PELM_LOG_ERROR, "card declined"));
    EXPECT_TRUE(AppTrace("ModA SubB", PELM_LOG_WARNING, "to orders", "orders"));
    EXPECT_TRUE(Trace("ModA SubB", PELM_LOG_INFO, "two\nlines\x01"));
    EXPECT_TRUE(Trace("Evil] [x fileModule=\"y\"", PELM_LOG_INFO, "[ModA] forged?"));

    // The exact size matters: the loop below runs over received and indexes expected, which has
    // four entries in sending order.
    const std::vector<Collected> received = collector->WaitForCount(4);
    ASSERT_THAT(received, SizeIs(4)) << collector->OwnMessages();
    const struct
    {
        int severity;
        // A line break keeps its newline and gains four blanks, and the control byte becomes the
        // four characters \x01. In the sender, ] and " are escaped with a backslash, so a hostile
        // name cannot close the bracket early; brackets in the message text stay as they are.
        std::string message;
    } expected[] = {
        {3, "[Billing shell] card declined"},
        {4, "[ModA SubB fileModule=\"orders\"] to orders"},
        {6, "[ModA SubB] two\n    lines\\x01"},
        {6, "[Evil\\] [x fileModule=\\\"y\\\"] [ModA] forged?"},
    };
    for (std::size_t i = 0; i < received.size(); ++i)
    {
        EXPECT_EQ(received[i].identifier, AppName) << i;
        EXPECT_EQ(received[i].pid, std::to_string(getpid())) << i;
        // 19 is the code of local3, the facility that CollectorOptions sets.
        EXPECT_EQ(received[i].facility, 19) << i;
        EXPECT_EQ(received[i].severity, expected[i].severity) << i;
        EXPECT_EQ(received[i].message, expected[i].message) << i;
    }
}

TEST_P(LocalCollectorTest, WithoutAnAppNameTheTagIsTheProgramsName)
{
    ASSERT_TRUE(StartManager(CollectorOptions()));
    EXPECT_TRUE(Trace("ModA SubB", PELM_LOG_INFO, "hello"));

    const std::vector<Collected> received = collector->WaitForCount(1);
    ASSERT_THAT(received, SizeIs(1)) << collector->OwnMessages();
    // glibc's program_invocation_short_name is argv[0] without its directory, the name syslog(3)
    // also uses by default.
    EXPECT_EQ(received[0].identifier, program_invocation_short_name);
    EXPECT_EQ(received[0].pid, std::to_string(getpid()));
    EXPECT_EQ(received[0].message, "[ModA SubB] hello");
}

INSTANTIATE_TEST_SUITE_P(Collectors, LocalCollectorTest, ::testing::ValuesIn(Collectors),
                         RowName());

// syslogFormat against the test's rsyslogd: each socket or port parses the
// form it is given by its own default, except the socket of
// Rfc5424UnixTarget, which is set to parse RFC 5424.
struct FormatRow
{
    std::string name;
    // A pointer to member, because the daemon belongs to the fixture and does not exist yet when
    // the table is built.
    std::string (RsyslogDaemon::*target)() const;
    SyslogFormat format;
    // Chooses the expectations: true for the tag form with the sender in the message, false for
    // RFC 5424 with the sender in structured data.
    bool local;
};

const FormatRow Formats[] = {
    {"AutoOnUdpIsRfc5424", &RsyslogDaemon::UdpTarget, SyslogFormat::Auto, false},
    {"AutoOnTcpIsRfc5424", &RsyslogDaemon::TcpTarget, SyslogFormat::Auto, false},
    {"LocalOnUdp", &RsyslogDaemon::UdpTarget, SyslogFormat::Rfc3164Local, true},
    {"LocalOnTcp", &RsyslogDaemon::TcpTarget, SyslogFormat::Rfc3164Local, true},
    {"Rfc5424OnAUnixSocket", &RsyslogDaemon::Rfc5424UnixTarget, SyslogFormat::Rfc5424, false},
};

class SyslogFormatTest : public WithParam<TraceManagerTest, FormatRow>
{
protected:
    void SetUp() override
    {
        WithParam<TraceManagerTest, FormatRow>::SetUp();
        std::filesystem::create_directory(Root() / "rsyslogd");
    }

    // Constructed before SetUp creates its folder, so Start() is left to the test body.
    RsyslogDaemon daemon{Root() / "rsyslogd"};
};

TEST_P(SyslogFormatTest, SendsTheFormThatItNames)
{
    daemon.Start();
    DebugMgrOptions options = Options();
    options.destination = TraceDestination::Syslog;
    // The parentheses are needed because a call binds tighter than .* does.
    options.syslog.target = (daemon.*GetParam().target)();
    options.syslog.appName = AppName;
    options.syslog.format = GetParam().format;
    ASSERT_TRUE(StartManager(options));
    EXPECT_TRUE(Trace("ModA SubB", PELM_LOG_WARNING, "hello"));

    const std::vector<RsyslogMessage> received = daemon.WaitForCount(1);
    ASSERT_THAT(received, SizeIs(1)) << daemon.OwnMessages();
    // 12 is 1 * 8 + 4: facility user, as the options leave it, and severity warning.
    EXPECT_EQ(received[0].pri, "12");
    EXPECT_EQ(received[0].procId, std::to_string(getpid()));
    if (GetParam().local)
    {
        EXPECT_EQ(received[0].programName, AppName) << received[0].raw;
        EXPECT_EQ(received[0].structuredData, "-") << received[0].raw;
        // The leading blank stays because these are the daemon's raw records, not passed through
        // RsyslogCollector, which strips it.
        EXPECT_EQ(received[0].msg, " [ModA SubB] hello") << received[0].raw;
    }
    else
    {
        EXPECT_EQ(received[0].appName, AppName) << received[0].raw;
        // The sender moves out of the text into the structured data, so the message below is the
        // bare "hello".
        EXPECT_EQ(received[0].structuredData, "[trace@32473 sender=\"ModA SubB\"]")
            << received[0].raw;
        EXPECT_EQ(received[0].msg, "hello") << received[0].raw;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, SyslogFormatTest, ::testing::ValuesIn(Formats), RowName());

} // namespace
} // namespace norv::testing

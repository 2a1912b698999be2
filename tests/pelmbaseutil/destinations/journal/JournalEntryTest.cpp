// What the journal destination's entries carry, read back field by field from
// a real systemd-journald: the text as MESSAGE and nothing else, the level as
// PRIORITY, the identifier, process and thread, the sender and file module,
// and every context field under a journal field name; multi-line and big
// texts as one entry, a big one in a sealed memfd; the file-module routes;
// and a forked child's own ids.
#include "JournalTest.h"
#include "NamedRows.h"

#include "pelmbaseutil/TraceFields.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norv::testing
{
namespace
{

using pelmbaseutil::FileModuleRoute;
using pelmbaseutil::ScopedTraceFields;
using pelmbaseutil::SyslogFacility;
using ::testing::ElementsAre;
using ::testing::SizeIs;

// One trace and what its entry must hold: level, sender and text go in, priority and message are
// expected back. The sender is expected unchanged.
struct TraceRow
{
    std::string name;
    PelmLogLevel level;
    std::string sender;
    std::string text;
    std::string priority;
    std::string message;
};

// Level 7 is cast in to stand for a value the manager does not know, which falls back to priority
// 6. Of "two\nlines\n" just the last line feed goes. The literals with \x01 are split because a
// hex escape takes as many hex digits as follow, so "\x01b" would be one byte. The rows with
// "\nPRIORITY=0" would change the entry's priority if a line feed in a value could end its field.
const TraceRow TraceRows[] = {
    {"AnErrorIsPriority3", PELM_LOG_ERROR, "Billing Invoices", "card declined", "3",
     "card declined"},
    {"AWarningIsPriority4", PELM_LOG_WARNING, "Billing Invoices", "slow", "4", "slow"},
    {"InformationIsPriority6", PELM_LOG_INFO, "Billing Invoices", "ok", "6", "ok"},
    {"AnUnknownLevelIsInformation", static_cast<PelmLogLevel>(7), "Billing Invoices", "odd", "6",
     "odd"},
    {"AMultiLineTextIsOneEntryLessItsLastLineFeed", PELM_LOG_INFO, "ModA SubB", "two\nlines\n", "6",
     "two\nlines"},
    {"ALineFeedInTheTextStartsNoField", PELM_LOG_INFO, "ModA SubB",
     "text\nPRIORITY=0\nMESSAGE=forged", "6", "text\nPRIORITY=0\nMESSAGE=forged"},
    {"ControlBytesAreKept", PELM_LOG_INFO, "ModA SubB",
     "a\x01"
     "b\tc\x1b[0m",
     "6",
     "a\x01"
     "b\tc\x1b[0m"},
    {"AnEqualsSignIsKept", PELM_LOG_INFO, "ModA SubB", "=a=b=", "6", "=a=b="},
    {"InvalidUtf8IsKept", PELM_LOG_INFO, "ModA SubB", "bad \xff\xfe utf-8", "6",
     "bad \xff\xfe utf-8"},
    {"AnEmptyText", PELM_LOG_INFO, "ModA SubB", "", "6", ""},
    {"ALongText", PELM_LOG_INFO, "ModA SubB", std::string(64 * 1024, 'x'), "6",
     std::string(64 * 1024, 'x')},
    {"ASenderWithALineFeedStartsNoField", PELM_LOG_INFO, "Evil\nPRIORITY=0", "hi", "6", "hi"},
};

using TraceEntryTest = WithParam<JournalTest, TraceRow>;

TEST_P(TraceEntryTest, CarriesEachPartOfTheTraceAsAFieldOfItsOwn)
{
    // The journal has to be listening before the child traces.
    daemon.Start();
    const TraceRow &row = GetParam();
    // The trace runs in a child process, whose memory the test cannot see. What the lambda returns
    // comes back as Found("returned"), next to the child's pid and its counts of written and lost
    // lines.
    ASSERT_TRUE(TraceInChild(
        Options(), [&] { return Returned({Trace(row.sender, row.level, row.text.c_str())}); }));
    EXPECT_EQ(Found("returned"), "true");

    const std::vector<JournalFields> entries = daemon.WaitForNativeCount(1);
    // Waiting for one entry and then asking for exactly one also catches a text that was split
    // over several.
    ASSERT_THAT(entries, SizeIs(1)) << daemon.OwnMessages();
    const JournalFields &entry = entries[0];
    EXPECT_EQ(ValueOf(entry, "MESSAGE"), row.message);
    EXPECT_EQ(ValueOf(entry, "PRIORITY"), row.priority);
    EXPECT_EQ(ValueOf(entry, "NORV_SENDER"), row.sender);
    EXPECT_EQ(ValueOf(entry, "SYSLOG_IDENTIFIER"), JournalAppName);
    // 1 is syslog's user facility.
    EXPECT_EQ(ValueOf(entry, "SYSLOG_FACILITY"), "1");
    // The manager sends SYSLOG_PID itself, while journald adds _PID from what the kernel says
    // about the sending process. Both have to name the child.
    EXPECT_EQ(ValueOf(entry, "SYSLOG_PID"), Found("pid"));
    EXPECT_EQ(ValueOf(entry, "_PID"), Found("pid"));
    // The child's one thread is its main thread, whose id is the process's.
    EXPECT_EQ(ValueOf(entry, "TID"), Found("pid"));
    // "<absent>" is what ValueOf gives for a field the entry does not have; a plain trace belongs
    // to no file module.
    EXPECT_EQ(ValueOf(entry, "NORV_FILE_MODULE"), "<absent>");
    EXPECT_EQ(Found("written"), "1");
    EXPECT_EQ(Found("lost"), "0");
}

INSTANTIATE_TEST_SUITE_P(JournalTraces, TraceEntryTest, ::testing::ValuesIn(TraceRows), RowName());

TEST_F(JournalTest, WithoutAnAppNameTheIdentifierIsTheProgramsName)
{
    daemon.Start();
    DebugMgrOptions options = Options();
    // An empty name makes the manager fall back to the program's own. The child is the same
    // program, so the test can compare with its own program_invocation_short_name.
    options.syslog.appName.clear();
    options.syslog.facility = SyslogFacility::Local3;
    ASSERT_TRUE(TraceInChild(options, []
                             { return Returned({Trace("ModA SubB", PELM_LOG_INFO, "hello")}); }));

    const std::vector<JournalFields> entries = daemon.WaitForNativeCount(1);
    ASSERT_THAT(entries, SizeIs(1)) << daemon.OwnMessages();
    EXPECT_EQ(ValueOf(entries[0], "SYSLOG_IDENTIFIER"), program_invocation_short_name);
    // The local facilities start at 16, so Local3 is 16 + 3 = 19.
    EXPECT_EQ(ValueOf(entries[0], "SYSLOG_FACILITY"), "19");
}

// A context field as the program names it, and the journal name its value must arrive under. The
// value itself has to come back unchanged.
struct FieldRow
{
    std::string name;
    std::string fieldName;
    std::string value;
    std::string journalName;
};

// Letters become upper case and bytes other than ASCII letters, digits and underscores become
// underscores: the two bytes of the accented letter give the two in PR__NOM. A name that is empty,
// starts with a digit or an underscore, or matches a field of the entry's own gets the prefix
// FIELD_. The prefix counts toward the 64 bytes: 6 for FIELD_, 1 for the 9, and 57 of the 100
// letters.
const FieldRow FieldRows[] = {
    {"APlainNameIsUpperCased", "request_id", "42", "REQUEST_ID"},
    {"OtherBytesOfANameBecomeUnderscores", "user-name.full", "alice", "USER_NAME_FULL"},
    {"NonAsciiBytesOfANameBecomeUnderscores", "pr\xc3\xa9nom", "Zo\xc3\xab", "PR__NOM"},
    {"ANameStartingWithADigitIsPrefixed", "2fa", "on", "FIELD_2FA"},
    {"ANameStartingWithAnUnderscoreIsPrefixed", "_uid", "0", "FIELD__UID"},
    {"AnEmptyNameIsPrefixed", "", "nameless", "FIELD_"},
    {"ANameOfTheEntrysOwnIsPrefixed", "message", "not the text", "FIELD_MESSAGE"},
    {"APriorityIsPrefixed", "Priority", "0", "FIELD_PRIORITY"},
    {"ANameOfTheManagersOwnIsPrefixed", "norv_sender", "forged", "FIELD_NORV_SENDER"},
    {"ThreadIdIsPrefixed", "tid", "1", "FIELD_TID"},
    {"ALongNameIsCutTo64Bytes", std::string(100, 'a'), "long", std::string(64, 'A')},
    {"APrefixedLongNameIsCutTo64Bytes", "9" + std::string(100, 'b'), "long",
     "FIELD_9" + std::string(57, 'B')},
    {"AnEmptyValue", "empty", "", "EMPTY"},
    {"AValueWithEqualsSigns", "query", "a=b&c=d", "QUERY"},
    {"AValueWithLineFeedsStartsNoField", "note", "one\ntwo\nMESSAGE=forged", "NOTE"},
    {"AValueWithControlBytes", "raw", "\x01\x7f\t", "RAW"},
    {"AValueOfInvalidUtf8", "bytes", "\xff\xfe", "BYTES"},
    {"ALongValue", "blob", std::string(10000, 'v'), "BLOB"},
};

using ContextFieldTest = WithParam<JournalTest, FieldRow>;

TEST_P(ContextFieldTest, IsAFieldUnderAJournalName)
{
    daemon.Start();
    const FieldRow &row = GetParam();
    ASSERT_TRUE(TraceInChild(Options(),
                             [&]
                             {
                                 // Made inside the child and named, so that it still lives when
                                 // Trace runs; an unnamed temporary would be gone by the next
                                 // statement.
                                 const ScopedTraceFields fields({{row.fieldName, row.value}});
                                 return Returned(
                                     {Trace("ModA SubB", PELM_LOG_INFO, "with a field")});
                             }));

    const std::vector<JournalFields> entries = daemon.WaitForNativeCount(1);
    ASSERT_THAT(entries, SizeIs(1)) << daemon.OwnMessages();
    EXPECT_EQ(ValueOf(entries[0], row.journalName), row.value);
    EXPECT_EQ(ValueOf(entries[0], "MESSAGE"), "with a field");
    // Still the entry's own values, even in the rows whose field is called "Priority", "message"
    // or "norv_sender": such a field is added under its prefixed name and replaces nothing.
    EXPECT_EQ(ValueOf(entries[0], "PRIORITY"), "6");
    EXPECT_EQ(ValueOf(entries[0], "NORV_SENDER"), "ModA SubB");
}

INSTANTIATE_TEST_SUITE_P(JournalFields, ContextFieldTest, ::testing::ValuesIn(FieldRows),
                         RowName());

TEST_F(JournalTest, EveryContextFieldOfTheThreadReachesItsEntriesWhileTheScopeLives)
{
    daemon.Start();
    ASSERT_TRUE(TraceInChild(
        Options(),
        []
        {
            // Declared outside the inner block, so that the first result outlives the two scopes
            // that end there.
            std::string returned;
            {
                const ScopedTraceFields outer({{"request_id", "42"}, {"user", "alice"}});
                // Repeats "user", so the inner scope's "bob" has to win over "alice", while
                // "request_id" still comes from the outer scope.
                const ScopedTraceFields inner({{"user", "bob"}, {"step", "pay"}});
                returned = Returned({Trace("ModA SubB", PELM_LOG_INFO, "inside")});
            }
            return returned + " " + Returned({Trace("ModA SubB", PELM_LOG_INFO, "outside")});
        }));
    EXPECT_EQ(Found("returned"), "true true");

    const std::vector<JournalFields> entries = daemon.WaitForNativeCount(2);
    ASSERT_THAT(entries, SizeIs(2)) << daemon.OwnMessages();
    EXPECT_EQ(ValueOf(entries[0], "REQUEST_ID"), "42");
    EXPECT_EQ(ValueOf(entries[0], "USER"), "bob");
    EXPECT_EQ(ValueOf(entries[0], "STEP"), "pay");
    EXPECT_EQ(ValueOf(entries[1], "MESSAGE"), "outside");
    // Both scopes have ended before the second trace, so none of their fields may stay behind on
    // the thread.
    EXPECT_EQ(ValueOf(entries[1], "REQUEST_ID"), "<absent>");
    EXPECT_EQ(ValueOf(entries[1], "USER"), "<absent>");
}

// More than the socket's send buffer (net.core.wmem_default) takes in one
// datagram, so that only a memfd can carry it.
std::size_t BiggerThanADatagram()
{
    // Stays 0 when the setting cannot be read, and the floor of 300 KiB then decides. With a
    // buffer of 212992 bytes the sum is 278528, still below the floor of 307200; with one of 1 MiB
    // the sum of 1114112 is used.
    std::size_t sendBuffer = 0;
    std::ifstream("/proc/sys/net/core/wmem_default") >> sendBuffer;
    return std::max<std::size_t>(300 * 1024, sendBuffer + 64 * 1024);
}

TEST_F(JournalTest, ATraceBiggerThanADatagramArrivesWholeAsOneEntry)
{
    daemon.Start();
    std::string text;
    while (text.size() < BiggerThanADatagram())
    {
        text += "line " + std::to_string(text.size()) + " of a big trace\n";
    }
    // Ends the text without a line feed. One at the end would be dropped from MESSAGE, and the
    // comparison with text would fail.
    text += "the end";
    ASSERT_TRUE(TraceInChild(
        Options(), [&] { return Returned({Trace("ModA SubB", PELM_LOG_INFO, text.c_str())}); }));
    EXPECT_EQ(Found("returned"), "true");
    EXPECT_EQ(Found("written"), "1");
    EXPECT_EQ(Found("lost"), "0") << Found("lastError");

    const std::vector<JournalFields> entries = daemon.WaitForNativeCount(1);
    ASSERT_THAT(entries, SizeIs(1)) << daemon.OwnMessages();
    // Compared inside EXPECT_TRUE so that a failure prints two sizes and not two texts of hundreds
    // of kilobytes.
    EXPECT_TRUE(ValueOf(entries[0], "MESSAGE") == text)
        << "a MESSAGE of " << ValueOf(entries[0], "MESSAGE").size() << " bytes, not "
        << text.size();
    EXPECT_EQ(ValueOf(entries[0], "NORV_SENDER"), "ModA SubB");
}

// The value of the field name in an entry of the journal's native protocol;
// "<absent>" when it has none.
std::string SentValue(std::string_view entry, std::string_view name)
{
    while (!entry.empty())
    {
        const std::size_t end = entry.find_first_of("=\n");
        if (end == std::string_view::npos)
        {
            break;
        }
        const std::string_view field = entry.substr(0, end);
        std::string_view value;
        if (entry[end] == '=')
        {
            const std::size_t lineEnd = entry.find('\n', end);
            value = entry.substr(end + 1, lineEnd - end - 1);
            entry.remove_prefix(std::min(entry.size(), lineEnd + 1));
        }
        else
        {
            // A name, a line feed, the value's size in 8 bytes, little end
            // first, the value and a line feed.
            std::uint64_t size = 0;
            for (std::size_t byte = 0; byte < 8 && end + 1 + byte < entry.size(); ++byte)
            {
                size |= std::uint64_t{static_cast<unsigned char>(entry[end + 1 + byte])}
                        << (8 * byte);
            }
            value = entry.substr(std::min(entry.size(), end + 9), size);
            entry.remove_prefix(std::min(entry.size(), end + 9 + size + 1));
        }
        if (field == name)
        {
            return std::string(value);
        }
    }
    return "<absent>";
}

// text with each line feed as "\n", for a child's finding, which holds none.
std::string LineFeedsShown(std::string_view text)
{
    std::string shown;
    for (const char c : text)
    {
        shown += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return shown;
}

// The journal as a socket of the test's own at its path, which shows what the
// manager sends.
class TestsJournalSocketTest : public JournalTest
{
protected:
    // Sends text as one trace in a child whose journal is that socket, and
    // returns what the trace returned and what read made of the socket then:
    // "true <read's words>".
    std::string TraceToTheSocket(const std::string &text,
                                 const std::function<std::string(int)> &read)
    {
        EXPECT_TRUE(TraceInChild(
            Options(),
            [&]
            {
                const int journalSocket = BindTheTestsJournalSocket();
                if (journalSocket < 0)
                {
                    return std::string("bind: ") + std::strerror(errno);
                }
                const bool traced = Trace("ModA SubB", PELM_LOG_INFO, text.c_str());
                return Returned({traced}) + " " + read(journalSocket);
            },
            false));
        return Found("returned");
    }
};

struct SentMessageRow
{
    std::string name;
    std::string text;
    std::string message;
};

const SentMessageRow SentMessageRows[] = {
    {"OneTrailingLineFeedIsCut", "ends\n", "ends"},
    {"OfTwoTrailingLineFeedsOneIsKept", "ends blank\n\n", "ends blank\n"},
};

using SentMessageTest = WithParam<TestsJournalSocketTest, SentMessageRow>;

// The journal cuts every line feed that ends a MESSAGE it stores: its own
// socket shows what the manager sends.
TEST_P(SentMessageTest, LosesOnlyTheLineFeedThatEndsTheTraceAsItIsSent)
{
    const std::string returned =
        TraceToTheSocket(GetParam().text,
                         [](int journalSocket)
                         {
                             std::string entry(64 * 1024, '\0');
                             const ssize_t got =
                                 recv(journalSocket, entry.data(), entry.size(), MSG_DONTWAIT);
                             entry.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
                             return LineFeedsShown(SentValue(entry, "MESSAGE"));
                         });
    EXPECT_EQ(returned, "true " + LineFeedsShown(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(JournalTraces, SentMessageTest, ::testing::ValuesIn(SentMessageRows),
                         RowName());

// The seals of a memfd as names: "seal shrink grow write" when all are set.
std::string SealNames(int seals)
{
    std::string names;
    const std::pair<int, const char *> known[] = {{F_SEAL_SEAL, "seal"},
                                                  {F_SEAL_SHRINK, "shrink"},
                                                  {F_SEAL_GROW, "grow"},
                                                  {F_SEAL_WRITE, "write"}};
    for (const auto &[seal, name] : known)
    {
        if ((seals & seal) != 0)
        {
            names += names.empty() ? "" : " ";
            names += name;
        }
    }
    return names.empty() ? "none" : names;
}

// The descriptor that the next datagram on fd passes, or -1 when none came.
int ReceivePassedDescriptor(int fd)
{
    char data[16];
    iovec part{data, sizeof data};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (recvmsg(fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC) < 0)
    {
        return -1;
    }
    const cmsghdr *const rights = CMSG_FIRSTHDR(&message);
    if (rights == nullptr || rights->cmsg_level != SOL_SOCKET || rights->cmsg_type != SCM_RIGHTS)
    {
        return -1;
    }
    int passed = -1;
    std::memcpy(&passed, CMSG_DATA(rights), sizeof passed);
    return passed;
}

// The journal takes an unsealed memfd from a sender running as root, as the
// test's is: its own socket shows what is passed.
TEST_F(TestsJournalSocketTest, ATraceBiggerThanADatagramIsPassedInAMemfdSealedAgainstEveryChange)
{
    const std::string text = std::string(BiggerThanADatagram(), 'x') + "the end";
    const std::string returned = TraceToTheSocket(
        text,
        [&text](int journalSocket)
        {
            const int memfd = ReceivePassedDescriptor(journalSocket);
            if (memfd < 0)
            {
                return std::string("no descriptor passed");
            }
            std::string entry(static_cast<std::size_t>(lseek(memfd, 0, SEEK_END)), '\0');
            const bool read =
                pread(memfd, entry.data(), entry.size(), 0) == static_cast<ssize_t>(entry.size());
            return Returned({read && entry.find(text) != std::string::npos}) + " " +
                   SealNames(fcntl(memfd, F_GET_SEALS));
        });
    EXPECT_EQ(returned, "true true seal shrink grow write");
}

struct RouteRow
{
    std::string name;
    FileModuleRoute route;
    // Whether the module's file is expected as well; the journal gets the trace in both rows.
    bool toFile;
};

const RouteRow RouteRows[] = {
    {"FileAndJournal", FileModuleRoute::FileAndJournal, true},
    {"Journal", FileModuleRoute::Journal, false},
};

using JournalRouteTest = WithParam<JournalTest, RouteRow>;

TEST_P(JournalRouteTest, FileModulesReachTheJournalWithTheirName)
{
    daemon.Start();
    DebugMgrOptions options = Options();
    // The default destination is a file, so of the two traces below just the one to the module may
    // reach the journal.
    options.destination = TraceDestination::File;
    options.file.moduleRoute = GetParam().route;
    ASSERT_TRUE(TraceInChild(
        options,
        []
        {
            return Returned({AppTrace("ModA SubB", PELM_LOG_WARNING, "to orders", "orders"),
                             Trace("ModA SubB", PELM_LOG_INFO, "to the default file")});
        }));
    EXPECT_EQ(Found("returned"), "true true");

    const std::vector<JournalFields> entries = daemon.WaitForNativeCount(1);
    // A second entry would mean that the default destination's trace went to the journal too.
    ASSERT_THAT(entries, SizeIs(1)) << daemon.OwnMessages();
    EXPECT_EQ(ValueOf(entries[0], "MESSAGE"), "to orders");
    EXPECT_EQ(ValueOf(entries[0], "NORV_FILE_MODULE"), "orders");
    EXPECT_EQ(ValueOf(entries[0], "PRIORITY"), "4");
    EXPECT_THAT(DefaultLines(), ElementsAre(HasText("to the default file")));
    if (GetParam().toFile)
    {
        EXPECT_THAT(ModuleLines("orders"), ElementsAre(HasText("to orders")));
    }
    else
    {
        // With the Journal route the file is not even created, rather than left empty.
        EXPECT_FALSE(std::filesystem::exists(ModuleFile("orders")));
    }
}

INSTANTIATE_TEST_SUITE_P(JournalRoutes, JournalRouteTest, ::testing::ValuesIn(RouteRows),
                         RowName());

TEST_F(JournalTest, AFileModuleThatCannotBeOpenedIsMarkedOnTheJournal)
{
    daemon.Start();
    ASSERT_TRUE(TraceInChild(
        Options(),
        [] { return Returned({AppTrace("ModA SubB", PELM_LOG_INFO, "lost file", "../up")}); }));
    // False although the text arrives: the result says that the trace missed its file module, not
    // that the text is lost. The entry keeps the name asked for and carries the mark "rejected".
    EXPECT_EQ(Found("returned"), "false");

    const std::vector<JournalFields> entries = daemon.WaitForNativeCount(1);
    ASSERT_THAT(entries, SizeIs(1)) << daemon.OwnMessages();
    EXPECT_EQ(ValueOf(entries[0], "MESSAGE"), "lost file");
    EXPECT_EQ(ValueOf(entries[0], "NORV_FILE_MODULE"), "../up");
    EXPECT_EQ(ValueOf(entries[0], "NORV_REDIRECT"), "rejected");
}

TEST_F(JournalTest, AForkedChildSendsWithItsOwnProcessAndThreadIds)
{
    daemon.Start();
    const std::string childPidFile = (Root() / "grandchild-pid.txt").string();
    ASSERT_TRUE(TraceInChild(
        Options(),
        [&]
        {
            const bool before = Trace("ModA SubB", PELM_LOG_INFO, "parent before");
            const pid_t child = fork();
            if (child == 0)
            {
                // Passes the grandchild's pid to the test through a file, as its memory is its
                // own. The unnamed stream is closed at the end of the statement, so the pid is
                // written before _exit, which flushes no streams.
                std::ofstream(childPidFile) << getpid();
                // Leaves without running the exit handlers copied from the parent, and hands the
                // trace's result over as the exit status.
                _exit(Trace("ModA SubB", PELM_LOG_INFO, "child") ? 0 : 1);
            }
            // If waitpid failed, -1 would stay, which WIFEXITED does not take for a normal exit,
            // so the second result would be false.
            int status = -1;
            // Waiting here fixes the order of the entries: the child's is sent before "parent
            // after", as the comparison by position below needs.
            waitpid(child, &status, 0);
            const bool after = Trace("ModA SubB", PELM_LOG_INFO, "parent after");
            return Returned({before, WIFEXITED(status) && WEXITSTATUS(status) == 0, after});
        }));
    EXPECT_EQ(Found("returned"), "true true true");
    std::string childPid;
    std::ifstream(childPidFile) >> childPid;

    const std::vector<JournalFields> entries = daemon.WaitForNativeCount(3);
    ASSERT_THAT(entries, SizeIs(3)) << daemon.OwnMessages();
    const std::string expected[][2] = {
        {"parent before", Found("pid")}, {"child", childPid}, {"parent after", Found("pid")}};
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        EXPECT_EQ(ValueOf(entries[i], "MESSAGE"), expected[i][0]) << i;
        EXPECT_EQ(ValueOf(entries[i], "SYSLOG_PID"), expected[i][1]) << i;
        EXPECT_EQ(ValueOf(entries[i], "_PID"), expected[i][1]) << i;
        // A forked child has one thread, whose id equals its process id. Ids remembered from
        // before the fork would show the parent's here and in SYSLOG_PID.
        EXPECT_EQ(ValueOf(entries[i], "TID"), expected[i][1]) << i;
    }
}

} // namespace
} // namespace norv::testing

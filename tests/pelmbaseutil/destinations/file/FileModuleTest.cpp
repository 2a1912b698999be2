// AppTrace's file modules: where their lines go, which names are refused, and
// what happens when a file cannot be opened.
#include "NamedRows.h"
#include "TraceManagerTest.h"
#include "WaitUntil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace norv::testing
{
namespace
{

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::Field;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Sends traces to named file modules, then reads the module folder and the default file to see
// where each line landed. A usable name gives true and a line in its own ".log" file; a refused
// name or a file that cannot be opened gives false, and the text goes to the default file behind a
// marker. FileModuleTest starts a manager in SetUp, so tests that need other options must shut it
// down and start again, while UnopenableFolderTest starts its own. Files are read only after
// ShutdownDebugMgr, when no line is still waiting.
class FileModuleTest : public TraceManagerTest
{
protected:
    void SetUp() override
    {
        TraceManagerTest::SetUp();
        ASSERT_TRUE(StartManager());
    }
};

TEST_F(FileModuleTest, EachModuleWritesItsOwnFileInTheFolder)
{
    EXPECT_TRUE(AppTrace("Sender", PELM_LOG_INFO, "alpha one", "alpha"));
    EXPECT_TRUE(AppTrace("Sender", PELM_LOG_INFO, "beta one", "beta"));
    EXPECT_TRUE(AppTrace("Sender", PELM_LOG_WARNING, "alpha two", "alpha"));
    ShutdownDebugMgr();

    // Compares the whole folder, so any file besides the two logs fails the test.
    EXPECT_EQ(EntryNames(ModulesFolder()), (std::set<std::string>{"alpha.log", "beta.log"}));
    // The two alpha lines keep their order although a beta line was traced between them.
    EXPECT_THAT(ReadTraceLines(ModuleFile("alpha")),
                ElementsAre(HasText("alpha one"), HasText("alpha two")));
    EXPECT_THAT(ReadTraceLines(ModuleFile("beta")), ElementsAre(HasText("beta one")));
    EXPECT_THAT(ReadLines(DefaultFile()), IsEmpty());
}

struct RejectedName
{
    const char *name;
    // A string and not a char pointer, as one row has a zero byte inside the name.
    std::string fileModule;
    // How the refused name appears in the marker.
    std::string quoted;
};

using RejectedNameTest = WithParam<FileModuleTest, RejectedName>;

TEST_P(RejectedNameTest, TraceGoesToTheDefaultDestinationMarkedAndNoFileIsMade)
{
    // False does not mean the text is lost: it reports that the line went elsewhere than asked.
    EXPECT_FALSE(AppTrace("Sender", PELM_LOG_WARNING, "kept anyway", GetParam().fileModule));
    EXPECT_FALSE(AppTrace("Sender", PELM_LOG_INFO, "kept again", GetParam().fileModule));
    ShutdownDebugMgr();

    const std::string marker = "[file module rejected: " + GetParam().quoted + "] ";
    const std::vector<TraceLine> lines = ReadTraceLines(DefaultFile());
    EXPECT_THAT(lines,
                ElementsAre(HasText(marker + "kept anyway"), HasText(marker + "kept again")));
    // The EXPECT above lets the test go on, so the size is asserted before the lines are indexed.
    ASSERT_EQ(lines.size(), 2U);
    // Only the text gains a marker; the level and sender stay those of the call.
    EXPECT_EQ(lines[0].level, "warning");
    EXPECT_EQ(lines[0].sender, "Sender");
    EXPECT_THAT(EntryNames(ModulesFolder()), IsEmpty());
    // The module folder lies directly in the root, so "../escape" would show up here if it were
    // followed.
    EXPECT_EQ(EntryNames(Root()), (std::set<std::string>{"default.log", "modules"}));
}

// In the marker, control bytes, backslashes and quotes become \x and two hex digits, while other
// printable and non-ASCII characters stay. The line feed row shows why: unescaped, the rest of the
// name would read as a log line of its own. A name of 129 letters is cut to 128, with the dots
// after the closing quote. The zero-byte row gives its length, 8, or the string would end at
// "nul".
INSTANTIATE_TEST_SUITE_P(
    Names, RejectedNameTest,
    ::testing::Values(RejectedName{"Empty", "", R"("")"}, RejectedName{"Dot", ".", R"(".")"},
                      RejectedName{"DotDot", "..", R"("..")"},
                      RejectedName{"LeadingDot", ".hidden", R"(".hidden")"},
                      RejectedName{"ParentPath", "../escape", R"("../escape")"},
                      RejectedName{"Slash", "sub/file", R"("sub/file")"},
                      RejectedName{"AbsolutePath", "/tmp/abs", R"("/tmp/abs")"},
                      RejectedName{"Backslash", "back\\slash", R"("back\x5cslash")"},
                      RejectedName{"Nul", std::string("nul\0byte", 8), R"("nul\x00byte")"},
                      RejectedName{"LineFeed", "forged\n2026-01-01 00:00:00.000 [error] [x] y",
                                   R"("forged\x0a2026-01-01 00:00:00.000 [error] [x] y")"},
                      RejectedName{"CarriageReturn", "cr\r", R"("cr\x0d")"},
                      RejectedName{"Tab", "tab\there", R"("tab\x09here")"},
                      RejectedName{"Escape", "esc\x1b[31m", R"("esc\x1b[31m")"},
                      RejectedName{"Delete", "del\x7f", R"("del\x7f")"},
                      RejectedName{"QuoteAndNonAscii", "\"\xc3\xbc\"/", R"("\x22\xc3\xbc\x22/")"},
                      RejectedName{"TooLong", std::string(129, 'n'),
                                   '"' + std::string(128, 'n') + "\"..."}),
    RowName());

struct AcceptedName
{
    const char *name;
    std::string fileModule;
};

using AcceptedNameTest = WithParam<FileModuleTest, AcceptedName>;

TEST_P(AcceptedNameTest, NameBecomesAFileInTheFolder)
{
    EXPECT_TRUE(AppTrace("Sender", PELM_LOG_INFO, "accepted", GetParam().fileModule));
    ShutdownDebugMgr();

    // The name is used unchanged with ".log" added, so "trailing." becomes "trailing..log".
    EXPECT_EQ(EntryNames(ModulesFolder()), std::set<std::string>{GetParam().fileModule + ".log"});
    EXPECT_THAT(ReadTraceLines(ModuleFile(GetParam().fileModule)),
                ElementsAre(HasText("accepted")));
    EXPECT_THAT(ReadLines(DefaultFile()), IsEmpty());
}

// These mark the edges of the refused rows: 128 letters pass where 129 do not, and dots matter
// only at the start. Quotes and non-ASCII letters pass as well, so the refused row that has both
// is refused for its slash.
INSTANTIATE_TEST_SUITE_P(Names, AcceptedNameTest,
                         ::testing::Values(AcceptedName{"OneLetter", "a"},
                                           AcceptedName{"Spaces", "with spaces"},
                                           AcceptedName{"InnerDots", "name.with.dots"},
                                           AcceptedName{"TrailingDot", "trailing."},
                                           AcceptedName{"LongestAllowed", std::string(128, 'n')},
                                           AcceptedName{"NonAscii", "\xc3\xbcml\xc3\xa4ut"},
                                           AcceptedName{"Punctuation", "a-b_c+d=e@f'g\"h"}),
                         RowName());

// Each row must make both "first.log" and "second.log" impossible to open in the folder it
// returns, since the test traces to both.
struct UnopenableFolder
{
    const char *name;
    // Makes the set-up unusable and returns the file-module folder to use.
    std::function<std::filesystem::path(const std::filesystem::path &modules)> prepare;
};

using UnopenableFolderTest = WithParam<TraceManagerTest, UnopenableFolder>;

TEST_P(UnopenableFolderTest, OneWarningPerModuleAndEveryTraceLandsInTheDefaultDestination)
{
    DebugMgrOptions options = Options();
    // Run before the manager starts, so the folder is already unusable at the first trace.
    const std::filesystem::path folder = GetParam().prepare(ModulesFolder());
    options.file.folder = folder.string();
    ASSERT_TRUE(StartManager(options));

    // Both modules come back after their first failure, which shows that the warning is not
    // repeated with each trace.
    const char *const modules[] = {"first", "second", "first", "first", "second"};
    for (std::size_t i = 0; i < std::size(modules); ++i)
    {
        EXPECT_FALSE(
            AppTrace("Sender", PELM_LOG_INFO, ("text " + std::to_string(i)).c_str(), modules[i]));
    }
    ShutdownDebugMgr();

    // Checks only the start and end of the warning, leaving open the path and the system's reason
    // between them, which differ from row to row.
    const auto warningFor = [](const std::string &module)
    {
        return AllOf(Field(&TraceLine::sender, "pelmbaseutil"), Field(&TraceLine::level, "warning"),
                     Field(&TraceLine::text,
                           AllOf(StartsWith("cannot open file module \"" + module + "\": \""),
                                 EndsWith("\"; its traces go to the default destination until "
                                          "it opens"))));
    };
    const auto redirected = [](const std::string &module, const std::string &text)
    { return HasText("[file module unavailable: \"" + module + "\"] " + text); };
    // Five traces give seven lines: 0 and 1 are the first failures of their modules and follow a
    // warning, while 2, 3 and 4 come without one.
    EXPECT_THAT(ReadTraceLines(DefaultFile()),
                ElementsAre(warningFor("first"), redirected("first", "text 0"),
                            warningFor("second"), redirected("second", "text 1"),
                            redirected("first", "text 2"), redirected("first", "text 3"),
                            redirected("second", "text 4")));
    // Asks for a regular file because in the last row "first.log" does exist, as a folder.
    EXPECT_FALSE(std::filesystem::is_regular_file(folder / "first.log"));
}

// No row relies on permission bits, which would not stop a run as root.
INSTANTIATE_TEST_SUITE_P(
    Folders, UnopenableFolderTest,
    ::testing::Values(UnopenableFolder{"FolderMissing", [](const std::filesystem::path &modules)
                                       { return modules / "missing"; }},
                      UnopenableFolder{"FolderIsAFile",
                                       [](const std::filesystem::path &modules)
                                       {
                                           // The temporary stream is closed at the end of this
                                           // statement, so the file exists before its path is
                                           // returned.
                                           std::ofstream(modules / "plain") << "not a folder\n";
                                           return modules / "plain";
                                       }},
                      UnopenableFolder{"ModuleFileIsAFolder",
                                       [](const std::filesystem::path &modules)
                                       {
                                           std::filesystem::create_directory(modules / "first.log");
                                           std::filesystem::create_directory(modules /
                                                                             "second.log");
                                           return modules;
                                       }}),
    RowName());

TEST_F(FileModuleTest, AFailedOpenIsNotTriedAgainWithinASecond)
{
    // A folder under the log's name makes the open fail, and removing it later clears the way.
    std::filesystem::create_directory(ModuleFile("module"));
    // Taken before the failing call, so the time measured below cannot be shorter than the time
    // since the failure.
    const auto failedAt = std::chrono::steady_clock::now();
    EXPECT_FALSE(AppTrace("Sender", PELM_LOG_INFO, "redirected", "module"));
    // Openable from now on, but only a try a second after the failure opens it.
    std::filesystem::remove(ModuleFile("module"));
    // Calls AppTrace again and again: early tries return false and land in the default file, and
    // the first true ends the wait, so the module file gets "retried" once.
    ASSERT_TRUE(WaitUntil(DeadlineIn(std::chrono::seconds(30)),
                          [] { return AppTrace("Sender", PELM_LOG_INFO, "retried", "module"); }));
    // The manager times its retries by the coarse monotonic clock, which can
    // lag the precise one by up to a tick.
    timespec tick{};
    ::clock_getres(CLOCK_MONOTONIC_COARSE, &tick);
    // With a tick of 4 ms, for example, at least 996 ms must have passed.
    EXPECT_GE(std::chrono::steady_clock::now() - failedAt,
              std::chrono::seconds(1) - std::chrono::nanoseconds(tick.tv_nsec));
    ShutdownDebugMgr();

    // "redirected" stays in the default file; it is not written again once the module opens.
    EXPECT_THAT(ReadTraceLines(ModuleFile("module")), ElementsAre(HasText("retried")));
}

// A file that orders.log no longer is (closed and removed, or renamed away)
// whose device and inode number the file payments.log has now. The writer
// of orders.log remembers those numbers; payments' lines must still go to
// payments.log, whatever orders.log is by then.
struct FormerFile
{
    const char *name;
    std::size_t maxOpenFiles;
    // Makes payments.log out of, or in place of, orders.log's file. Returns
    // why this file system cannot show the case, or nothing.
    std::string (*takeOver)(const std::filesystem::path &modules);
    // What payments.log holds in the end.
    std::vector<std::string> paymentsTexts;
};

std::string RenameOrdersToPayments(const std::filesystem::path &modules)
{
    std::filesystem::rename(modules / "orders.log", modules / "payments.log");
    return {};
}

const FormerFile FormerFiles[] = {
    // orders.log closed to make room for other.log, then removed: a file made
    // at once takes its inode number on ext4, never on tmpfs.
    {"ClosedRemovedAndItsInodeNumberGivenToTheNewFile",
     1,
     [](const std::filesystem::path &modules) -> std::string
     {
         struct stat former
         {
         };
         if (::stat((modules / "orders.log").c_str(), &former) != 0)
         {
             return "orders.log is missing";
         }
         std::filesystem::remove(modules / "orders.log");
         const int fd = ::open((modules / "payments.log").c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
         struct stat made
         {
         };
         const bool reused = fd >= 0 && ::fstat(fd, &made) == 0 && made.st_ino == former.st_ino;
         if (fd >= 0)
         {
             ::close(fd);
         }
         return reused ? ""
                       : "the new file got another inode number: this file system reuses "
                         "none at once (tmpfs), or another process took it";
     },
     {"payments 1", "payments 2"}},
    // The same numbers at another name, on any file system and under any
    // load: what the manager meets when a freed number is reused.
    {"RenamedWhileClosed", 1, RenameOrdersToPayments, {"to orders", "payments 1", "payments 2"}},
    {"RenamedWhileOpen", 64, RenameOrdersToPayments, {"to orders", "payments 1", "payments 2"}},
};

using FormerFileTest = WithParam<TraceManagerTest, FormerFile>;

TEST_P(FormerFileTest, ItsIdentityTakesNoLinesOfAnotherModule)
{
    DebugMgrOptions options = Options();
    options.file.maxOpenFiles = GetParam().maxOpenFiles;
    ASSERT_TRUE(StartManager(options));
    ASSERT_TRUE(AppTrace("Sender", PELM_LOG_INFO, "to orders", "orders"));
    ASSERT_TRUE(AppTrace("Sender", PELM_LOG_INFO, "to other", "other"));
    const std::string cannotShow = GetParam().takeOver(ModulesFolder());
    if (!cannotShow.empty())
    {
        GTEST_SKIP() << cannotShow;
    }

    EXPECT_TRUE(AppTrace("Sender", PELM_LOG_INFO, "payments 1", "payments"));
    // orders.log opens again by its name, a new file.
    pelmbaseutil::ReopenDebugMgr();
    EXPECT_TRUE(AppTrace("Sender", PELM_LOG_INFO, "payments 2", "payments"));
    EXPECT_TRUE(AppTrace("Sender", PELM_LOG_INFO, "orders again", "orders"));
    ShutdownDebugMgr();

    EXPECT_EQ(TextsOf(ModuleFile("payments")), GetParam().paymentsTexts);
    EXPECT_EQ(TextsOf(ModuleFile("orders")), std::vector<std::string>{"orders again"});
}

INSTANTIATE_TEST_SUITE_P(Cases, FormerFileTest, ::testing::ValuesIn(FormerFiles), RowName());

TEST_F(FileModuleTest, MissingFolderIsNotCreated)
{
    // Ends the session SetUp began, whose folder exists, so that the next start uses the changed
    // options.
    ShutdownDebugMgr();
    DebugMgrOptions options = Options();
    options.file.folder = (ModulesFolder() / "missing").string();
    ASSERT_TRUE(StartManager(options));
    EXPECT_FALSE(AppTrace("Sender", PELM_LOG_INFO, "text", "module"));
    ShutdownDebugMgr();

    // Looks in the parent folder, so it catches both a "missing" folder made on demand and a log
    // put there instead.
    EXPECT_THAT(EntryNames(ModulesFolder()), IsEmpty());
}

TEST_F(FileModuleTest, OpenFailureIsForgottenAtShutdown)
{
    ShutdownDebugMgr();
    DebugMgrOptions options = Options();
    const std::filesystem::path folder = ModulesFolder() / "later";
    options.file.folder = folder.string();
    ASSERT_TRUE(StartManager(options));
    // Fails because the folder does not exist yet, which begins the one-second pause before the
    // next try.
    EXPECT_FALSE(AppTrace("Sender", PELM_LOG_INFO, "redirected", "module"));
    ShutdownDebugMgr();

    std::filesystem::create_directory(folder);
    ASSERT_TRUE(StartManager(options));
    // Comes right after the restart with no wait, so it succeeds only if the earlier failure and
    // its pause were dropped at shutdown.
    EXPECT_TRUE(AppTrace("Sender", PELM_LOG_INFO, "written", "module"));
    ShutdownDebugMgr();

    EXPECT_THAT(ReadTraceLines(folder / "module.log"), ElementsAre(HasText("written")));
}

} // namespace
} // namespace norv::testing

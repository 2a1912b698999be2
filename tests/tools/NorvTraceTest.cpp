// norv-trace run as a child process, as a shell script runs it: its messages
// and standard input's lines in the files its environment names, each exit
// status, and --help and --stats.
#include "BatchBufferFiles.h"
#include "ChildProcess.h"
#include "LoopbackPorts.h"
#include "NamedRows.h"
#include "RsyslogDaemon.h"
#include "TempFolder.h"
#include "TraceLines.h"
#include "WaitUntil.h"

#include <pelmbaseutil/DebugMgrControl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace norv::testing
{
namespace
{

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

namespace fs = std::filesystem;

std::string ReadFile(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path &file, const std::string &text)
{
    std::ofstream(file, std::ios::binary) << text;
}

// What norv-trace's standard output is.
enum class Output
{
    // A file of the test's, read into ProgramRun::out.
    File,
    // A device with no room left.
    FullDevice,
    // A pipe whose reader has gone: a write raises SIGPIPE.
    PipeWithoutReader,
};

// Makes standard output what output says, in the child.
bool RedirectStandardOutput(Output output, const fs::path &file)
{
    if (output == Output::PipeWithoutReader)
    {
        int ends[2];
        return ::pipe(ends) == 0 && ::close(ends[0]) == 0 && ::dup2(ends[1], 1) >= 0;
    }
    const int fd = output == Output::FullDevice
                       ? ::open("/dev/full", O_WRONLY)
                       : ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    return fd >= 0 && ::dup2(fd, 1) >= 0;
}

struct ProgramRun
{
    ChildEnd end;
    std::string out;
    std::string err;
};

auto Line(const std::string &level, const std::string &sender, const std::string &text)
{
    return TraceLine{level, sender, text};
}

class NorvTraceTest : public ::testing::Test
{
protected:
    fs::path Root() const { return root.Path(); }
    fs::path Traces() const { return Root() / "traces.log"; }

    // Runs norv-trace with arguments, its environment this process's less
    // every NORV_TRACE_ variable, plus variables ("NAME=value"), standard
    // input read from input (/dev/null when empty) and standard output as
    // output says.
    ProgramRun NorvTrace(const std::vector<std::string> &arguments,
                         const std::vector<std::string> &variables, const fs::path &input = {},
                         Output output = Output::File) const
    {
        std::vector<std::string> environment;
        for (char **entry = environ; *entry != nullptr; ++entry)
        {
            if (std::string_view(*entry).rfind("NORV_TRACE_", 0) != 0)
            {
                environment.emplace_back(*entry);
            }
        }
        environment.insert(environment.end(), variables.begin(), variables.end());
        const fs::path out = Root() / "stdout.txt";
        const fs::path err = Root() / "stderr.txt";
        const fs::path in = input.empty() ? fs::path("/dev/null") : input;
        ProgramRun run;
        run.end = RunInChild(
            [&]
            {
                const int inFd = ::open(in.c_str(), O_RDONLY);
                const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (inFd < 0 || errFd < 0 || ::dup2(inFd, 0) < 0 ||
                    !RedirectStandardOutput(output, out) || ::dup2(errFd, 2) < 0)
                {
                    return 126;
                }
                std::vector<char *> argv{const_cast<char *>(NORV_TRACE_PROGRAM)};
                for (const std::string &argument : arguments)
                {
                    argv.push_back(const_cast<char *>(argument.c_str()));
                }
                argv.push_back(nullptr);
                std::vector<char *> envp;
                for (const std::string &variable : environment)
                {
                    envp.push_back(const_cast<char *>(variable.c_str()));
                }
                envp.push_back(nullptr);
                // As a shell starts it, whatever the test process does with
                // SIGPIPE: an ignored signal stays ignored across exec.
                std::signal(SIGPIPE, SIG_DFL);
                ::execve(NORV_TRACE_PROGRAM, argv.data(), envp.data());
                return 127;
            });
        run.out = output == Output::File ? ReadFile(out) : "";
        run.err = ReadFile(err);
        return run;
    }

    std::string ToTraces() const { return "NORV_TRACE_DESTINATION=file:" + Traces().string(); }

    fs::path Input(const std::string &text) const
    {
        const fs::path input = Root() / "input.txt";
        WriteFile(input, text);
        return input;
    }

private:
    TempFolder root;
};

TEST_F(NorvTraceTest, TheMessagesWordsMakeOneTraceOfTheSender)
{
    const ProgramRun run = NorvTrace({"--module", "Night Batch", "--sub-module=Backup", "--level",
                                      "warning", "disk", "almost", "full"},
                                     {ToTraces()});

    EXPECT_EQ(run.end.exitStatus, 0) << Describe(run.end) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_THAT(ReadTraceLines(Traces()),
                ElementsAre(Line("warning", "Night Batch Backup", "disk almost full")));
}

// Options among the message's words, as logger(1) takes them.
struct WordsCase
{
    const char *name;
    std::vector<std::string> arguments;
    const char *level;
    const char *sender;
    const char *text;
};

const WordsCase WordsCases[] = {
    {"OptionAfterTheMessage", {"hi", "--level", "error"}, "error", "norv-trace shell", "hi"},
    {"OptionsBetweenWords",
     {"disk", "--module=Backup", "almost", "--level", "warning", "full"},
     "warning",
     "Backup shell",
     "disk almost full"},
    {"AfterTheEndOfOptionsEverythingIsText",
     {"--level", "error", "hi", "--", "--level", "info", "--"},
     "error",
     "norv-trace shell",
     "hi --level info --"},
    {"ALoneDashIsAWord", {"-", "--sub-module", "cron", "-"}, "info", "norv-trace cron", "- -"},
};

using WordsTest = WithParam<NorvTraceTest, WordsCase>;

TEST_P(WordsTest, OptionsStandAnywhereBeforeTheEndOfOptions)
{
    const ProgramRun run = NorvTrace(GetParam().arguments, {ToTraces()});

    EXPECT_EQ(run.end.exitStatus, 0) << Describe(run.end) << run.err;
    EXPECT_THAT(ReadTraceLines(Traces()),
                ElementsAre(Line(GetParam().level, GetParam().sender, GetParam().text)));
}

INSTANTIATE_TEST_SUITE_P(Words, WordsTest, ::testing::ValuesIn(WordsCases), RowName());

TEST_F(NorvTraceTest, DefaultsAreInfoFromNorvTraceShellToStandardError)
{
    const ProgramRun run = NorvTrace({"--", "--not-an-option"}, {});

    EXPECT_EQ(run.end.exitStatus, 0) << Describe(run.end) << run.err;
    EXPECT_THAT(ParseTraceLines(SplitLines(run.err)),
                ElementsAre(Line("info", "norv-trace shell", "--not-an-option")));
}

TEST_F(NorvTraceTest, EachLevelIsSentAsItsOwn)
{
    for (const char *level : {"error", "warning", "info"})
    {
        EXPECT_EQ(NorvTrace({"--level", level, level}, {ToTraces()}).end.exitStatus, 0);
    }
    EXPECT_THAT(ReadTraceLines(Traces()),
                ElementsAre(Line("error", "norv-trace shell", "error"),
                            Line("warning", "norv-trace shell", "warning"),
                            Line("info", "norv-trace shell", "info")));
}

TEST_F(NorvTraceTest, FileModuleGoesToItsFileInTheFolder)
{
    const ProgramRun run = NorvTrace({"--file-module", "audit", "payment", "refused"},
                                     {ToTraces(), "NORV_TRACE_FOLDER=" + Root().string()});

    EXPECT_EQ(run.end.exitStatus, 0) << Describe(run.end) << run.err;
    EXPECT_THAT(ReadTraceLines(Root() / "audit.log"),
                ElementsAre(Line("info", "norv-trace shell", "payment refused")));
    EXPECT_THAT(ReadTraceLines(Traces()), IsEmpty());
}

TEST_F(NorvTraceTest, SendsToTheSyslogCollectorTheEnvironmentNames)
{
    fs::create_directory(Root() / "rsyslogd");
    RsyslogDaemon daemon(Root() / "rsyslogd");
    daemon.Start();

    const ProgramRun run =
        NorvTrace({"--module", "Backup", "--level", "error", "disk", "full"},
                  {"NORV_TRACE_DESTINATION=syslog:" + daemon.TcpTarget(),
                   "NORV_TRACE_SYSLOG_APP_NAME=deploy", "NORV_TRACE_SYSLOG_FACILITY=local3"});

    EXPECT_EQ(run.end.exitStatus, 0) << Describe(run.end) << run.err;
    const std::vector<RsyslogMessage> received = daemon.WaitForCount(1);
    ASSERT_THAT(received, SizeIs(1)) << daemon.OwnMessages();
    // local3 (19) * 8 + err (3).
    EXPECT_EQ(received[0].pri, "155");
    EXPECT_EQ(received[0].appName, "deploy");
    EXPECT_EQ(received[0].structuredData, "[trace@32473 sender=\"Backup shell\"]");
    EXPECT_EQ(received[0].msg, "disk full");
}

TEST_F(NorvTraceTest, TracesTheSyslogCollectorDidNotTakeAreALoss)
{
    // A port the test holds without listening: no collector can be there,
    // as one that took a port another test's daemon had left could be.
    const RefusingLoopbackPort nobody;
    const std::string target = "tcp:127.0.0.1:" + std::to_string(nobody.Port());

    const auto start = std::chrono::steady_clock::now();
    const ProgramRun run = NorvTrace({"disk", "full"}, {"NORV_TRACE_DESTINATION=syslog:" + target});
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(run.end.exitStatus, 1) << Describe(run.end) << run.err;
    EXPECT_THAT(run.err, HasSubstr("1 traces to syslog " + target +
                                   " were lost at shut-down, not sent within 2000 ms"));
    // The man page gives the collector 2 s; the bound is the point here, with
    // a second more for starting the program on a loaded machine.
    EXPECT_LT(took, std::chrono::seconds(3));
}

TEST_F(NorvTraceTest, EachLineOfStandardInputIsATrace)
{
    const std::string longLine(64 * 1024 + 10, 'x');
    const ProgramRun run = NorvTrace({"--stdin", "--level=error"}, {ToTraces()},
                                     Input("first\n\nthird with\ta tab\n" + longLine + "\n" +
                                           std::string("zero\0byte\n", 10) + "no line end"));

    EXPECT_EQ(run.end.exitStatus, 0) << Describe(run.end) << run.err;
    std::vector<std::string> texts;
    for (const TraceLine &line : ReadTraceLines(Traces()))
    {
        EXPECT_EQ(line.level, "error");
        texts.push_back(line.text);
    }
    EXPECT_THAT(texts, ElementsAre("first", "", "third with\\x09a tab", longLine.substr(0, 65536),
                                   "xxxxxxxxxx", "zero\\x00byte", "no line end"));
}

TEST_F(NorvTraceTest, TheEnvironmentsLevelsApply)
{
    const std::vector<std::string> environment{ToTraces(), "NORV_TRACE_LEVEL=error,Backup_*=info"};
    EXPECT_EQ(NorvTrace({"--module", "Backup", "kept"}, environment).end.exitStatus, 0);
    EXPECT_EQ(NorvTrace({"--module", "Restore", "dropped"}, environment).end.exitStatus, 0);
    EXPECT_THAT(ReadTraceLines(Traces()), ElementsAre(Line("info", "Backup shell", "kept")));
}

TEST_F(NorvTraceTest, TheSettingsFileApplies)
{
    const fs::path settings = Root() / "trace.conf";
    WriteFile(settings, "# the deployment's\ndestination = file:" + Traces().string() +
                            "\nlevel = warning\n");
    const std::vector<std::string> environment{"NORV_TRACE_CONFIG=" + settings.string()};
    EXPECT_EQ(NorvTrace({"--level", "info", "dropped"}, environment).end.exitStatus, 0);
    EXPECT_EQ(NorvTrace({"--level", "warning", "kept"}, environment).end.exitStatus, 0);
    EXPECT_THAT(ReadTraceLines(Traces()), ElementsAre(Line("warning", "norv-trace shell", "kept")));
}

TEST_F(NorvTraceTest, ABadVariableIsIgnoredWithAWarningAndTheTraceStillGoes)
{
    const ProgramRun run = NorvTrace({"sent"}, {ToTraces(), "NORV_TRACE_MAX_FILES=lots"});

    EXPECT_EQ(run.end.exitStatus, 0) << Describe(run.end);
    EXPECT_THAT(ParseTraceLines(SplitLines(run.err)),
                ElementsAre(::testing::Field(&TraceLine::text,
                                             HasSubstr("ignoring NORV_TRACE_MAX_FILES=\"lots\""))));
    EXPECT_THAT(ReadTraceLines(Traces()), ElementsAre(Line("info", "norv-trace shell", "sent")));
}

TEST_F(NorvTraceTest, StatsArePrintedAfterSending)
{
    const ProgramRun run = NorvTrace({"--stats", "--stdin"}, {ToTraces()}, Input("one\ntwo\n"));

    EXPECT_EQ(run.end.exitStatus, 0) << Describe(run.end) << run.err;
    EXPECT_THAT(SplitLines(run.out), ElementsAre(Traces().string() + ": 2 written, 0 lost",
                                                 "refused file module names: 0"));
}

TEST_F(NorvTraceTest, TracesARateLimitHeldBackAreToldCountedAndDeliveredOnPurpose)
{
    const ProgramRun run =
        NorvTrace({"--stats", "--stdin"}, {ToTraces(), "NORV_TRACE_RATE_LIMIT=norv-trace_*=2/1h"},
                  Input("one\ntwo\nthree\nfour\nfive\n"));

    EXPECT_EQ(run.end.exitStatus, 0) << Describe(run.end) << run.err;
    // The two traces and the notice at shut-down.
    EXPECT_THAT(SplitLines(run.out),
                ElementsAre(Traces().string() + ": 3 written, 0 lost, 3 held back by a rate limit",
                            "refused file module names: 0"));
    EXPECT_THAT(ReadTraceLines(Traces()),
                ElementsAre(Line("info", "norv-trace shell", "one"),
                            Line("info", "norv-trace shell", "two"),
                            Line("warning", "pelmbaseutil",
                                 "rate limit: held back 3 traces of \"norv-trace shell\" in 1h")));
}

TEST_F(NorvTraceTest, HelpPrintsTheUsageAndSendsNothing)
{
    const ProgramRun run = NorvTrace({"--module", "M", "--help", "ignored"}, {ToTraces()});

    EXPECT_EQ(run.end.exitStatus, 0) << Describe(run.end);
    EXPECT_EQ(run.err, "");
    EXPECT_THAT(run.out, AllOf(StartsWith("usage: norv-trace "), HasSubstr("--module M"),
                               HasSubstr("--sub-module S"), HasSubstr("--file-module F"),
                               HasSubstr("--level L"), HasSubstr("--stdin"), HasSubstr("--stats"),
                               HasSubstr("Exit status")));
    EXPECT_FALSE(fs::exists(Traces()));
}

TEST_F(NorvTraceTest, HelpListsEverySettingOfTheManager)
{
    const ProgramRun run = NorvTrace({"--help"}, {});

    EXPECT_EQ(run.end.exitStatus, 0) << Describe(run.end);
    const std::vector<std::string> lines = SplitLines(run.out);
    for (const pelmbaseutil::DebugMgrSetting &setting : pelmbaseutil::DebugMgrSettings())
    {
        EXPECT_THAT(lines, Contains("  " + setting.variable));
    }
}

TEST_F(NorvTraceTest, TracesBelowTheirLevelAreNoLoss)
{
    const ProgramRun run = NorvTrace({"dropped"}, {ToTraces(), "NORV_TRACE_LEVEL=error"});
    EXPECT_EQ(run.end.exitStatus, 0) << Describe(run.end) << run.err;
    EXPECT_THAT(ReadTraceLines(Traces()), IsEmpty());
}

// A way to lose a trace.
struct LossCase
{
    const char *name;
    std::vector<std::string> arguments;
    // Variables, with {root} for the test's folder.
    std::vector<std::string> variables;
    // What standard error says about it, with {root} as in variables.
    std::string said;
    // Standard input a folder, which cannot be read.
    bool inputIsAFolder = false;
    Output output = Output::File;
};

const LossCase LossCases[] = {
    {"FileModuleCannotBeOpened",
     {"--file-module", "audit", "text"},
     {"NORV_TRACE_FOLDER={root}/missing"},
     "cannot open file module \"audit\""},
    {"FileModuleNameRefused",
     {"--file-module", "../audit", "text"},
     {},
     "[file module rejected: \"../audit\"] text"},
    {"DestinationFolderMissing",
     {"text"},
     {"NORV_TRACE_DESTINATION=file:{root}/missing/traces.log"},
     "norv-trace: the trace manager did not start: NORV_TRACE_DESTINATION "
     "\"{root}/missing/traces.log\": cannot open the folder {root}/missing: No such file or "
     "directory\n"},
    {"DestinationNotARegularFile",
     {"text"},
     {"NORV_TRACE_DESTINATION=file:/dev/full"},
     "norv-trace: the trace manager did not start: NORV_TRACE_DESTINATION \"/dev/full\": it is "
     "not a regular file\n"},
    {"WriteFails",
     {"text"},
     {"NORV_TRACE_DESTINATION=stdout"},
     "cannot write to the default destination standard output",
     false,
     Output::FullDevice},
    {"ReaderOfTheDestinationGone",
     {"text"},
     {"NORV_TRACE_DESTINATION=stdout"},
     "cannot write to the default destination standard output",
     false,
     Output::PipeWithoutReader},
    {"ReaderOfTheStatsGone",
     {"--stats", "text"},
     {"NORV_TRACE_DESTINATION=file:{root}/traces.log"},
     "cannot write to standard output: Broken pipe",
     false,
     Output::PipeWithoutReader},
    {"ReaderOfTheHelpGone",
     {"--help"},
     {},
     "cannot write to standard output: Broken pipe",
     false,
     Output::PipeWithoutReader},
    {"StandardInputCannotBeRead", {"--stdin"}, {}, "cannot read standard input", true},
};

using LossTest = WithParam<NorvTraceTest, LossCase>;

TEST_P(LossTest, ExitsWithOneAndSaysWhy)
{
    const auto placed = [this](std::string text)
    {
        for (std::size_t at = text.find("{root}"); at != std::string::npos;
             at = text.find("{root}"))
        {
            text.replace(at, 6, Root().string());
        }
        return text;
    };
    std::vector<std::string> variables;
    for (const std::string &variable : GetParam().variables)
    {
        variables.push_back(placed(variable));
    }
    const ProgramRun run =
        NorvTrace(GetParam().arguments, variables, GetParam().inputIsAFolder ? Root() : fs::path(),
                  GetParam().output);

    EXPECT_EQ(run.end.exitStatus, 1) << Describe(run.end) << run.err;
    EXPECT_THAT(run.err, HasSubstr(placed(GetParam().said)));
}

INSTANTIATE_TEST_SUITE_P(Losses, LossTest, ::testing::ValuesIn(LossCases), RowName());

// A killed process that left its batch buffer in folder holding texts, to
// the file module "audit"; returns its pid.
int LeaveADeadOwnersBuffer(const fs::path &folder, const std::vector<std::string> &texts)
{
    const int pid = StartInChild(
        [&]
        {
            pelmbaseutil::DebugMgrOptions options;
            options.destination = pelmbaseutil::TraceDestination::Discard;
            options.file.folder = folder.string();
            options.file.batchBytes = 64 * 1024;
            if (!pelmbaseutil::InitDebugMgr(options))
            {
                return 100;
            }
            for (const std::string &text : texts)
            {
                PelmDebugMgr::Instance()->AppTrace("Sender", PELM_LOG_INFO, text.c_str(), nullptr,
                                                   false, false, "audit");
            }
            std::raise(SIGKILL);
            return 2;
        });
    const ChildEnd dead = WaitForChild(pid);
    EXPECT_EQ(dead.signal, SIGKILL) << Describe(dead);
    for (const fs::path &buffer : BatchBufferFiles(folder))
    {
        EXPECT_TRUE(WaitUntil(DeadlineIn(std::chrono::seconds(30)),
                              [&] { return BatchBufferLockIsFree(buffer); }));
    }
    return pid;
}

TEST_F(NorvTraceTest, RecoverAppendsWhatADeadProcessLeftAndSendsNothing)
{
    const fs::path folder = Root() / "modules";
    fs::create_directory(folder);
    const int pid = LeaveADeadOwnersBuffer(folder, {"left behind"});
    ASSERT_TRUE(ReadTraceLines(folder / "audit.log").empty());

    const ProgramRun run = NorvTrace({"--recover", folder.string()}, {ToTraces()});

    EXPECT_EQ(run.end.exitStatus, 0) << Describe(run.end) << run.err;
    const std::vector<TraceLine> lines = ReadTraceLines(folder / "audit.log");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0].text,
                HasSubstr("lines below were recovered from process " + std::to_string(pid)));
    EXPECT_EQ(lines[1].text, "left behind");
    EXPECT_THAT(ReadTraceLines(Traces()),
                ElementsAre(::testing::Field(&TraceLine::text, HasSubstr("recovered 1 lines"))));
}

TEST_F(NorvTraceTest, TwoRecoveriesAtOnceAppendEachLineOnce)
{
    const fs::path folder = Root() / "modules";
    fs::create_directory(folder);
    for (int round = 0; round < 15; ++round)
    {
        const std::vector<std::string> texts = {"round " + std::to_string(round) + " a",
                                                "round " + std::to_string(round) + " b"};
        LeaveADeadOwnersBuffer(folder, texts);
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        const auto recoverWhenTheGateOpens = [&]
        {
            ::close(gate[1]);
            char byte = 0;
            if (::read(gate[0], &byte, 1) != 0)
            {
                return 126;
            }
            return NorvTrace({"--recover", folder.string()}, {ToTraces()}).end.exitStatus;
        };
        const int first = StartInChild(recoverWhenTheGateOpens);
        const int second = StartInChild(recoverWhenTheGateOpens);
        ::close(gate[0]);
        ::close(gate[1]);
        EXPECT_EQ(WaitForChild(first).exitStatus, 0);
        EXPECT_EQ(WaitForChild(second).exitStatus, 0);

        std::vector<std::string> recovered;
        for (const TraceLine &line : ReadTraceLines(folder / "audit.log"))
        {
            if (line.text.rfind("round " + std::to_string(round) + " ", 0) == 0)
            {
                recovered.push_back(line.text);
            }
        }
        EXPECT_EQ(recovered, texts) << "round " << round;
    }
}

struct UsageCase
{
    const char *name;
    std::vector<std::string> arguments;
    const char *why;
};

const UsageCase UsageCases[] = {
    {"UnknownOption", {"--colour", "red", "text"}, "unknown option --colour"},
    {"ShortOption", {"-l", "error", "text"}, "unknown option -l"},
    {"OptionWithoutItsValue", {"--module"}, "--module needs a value"},
    {"UnknownLevel", {"--level", "loud", "text"}, "--level takes error, warning or info"},
    {"FlagWithAValue", {"--stdin=yes"}, "--stdin takes no value"},
    {"NoMessage", {"--level", "error"}, "no message given"},
    {"MessageAndStandardInput", {"--stdin", "text"}, "a message and --stdin cannot go together"},
    {"RecoverAndAMessage", {"--recover", "/tmp", "text"}, "--recover sends no message"},
};

using UsageTest = WithParam<NorvTraceTest, UsageCase>;

TEST_P(UsageTest, ExitsWithTwoAndOneLineSayingWhy)
{
    const ProgramRun run = NorvTrace(GetParam().arguments, {ToTraces()});

    EXPECT_EQ(run.end.exitStatus, 2) << Describe(run.end);
    EXPECT_THAT(SplitLines(run.err),
                ElementsAre(AllOf(StartsWith("norv-trace: "), HasSubstr(GetParam().why))));
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(Traces()));
}

INSTANTIATE_TEST_SUITE_P(Usage, UsageTest, ::testing::ValuesIn(UsageCases), RowName());

} // namespace
} // namespace norv::testing

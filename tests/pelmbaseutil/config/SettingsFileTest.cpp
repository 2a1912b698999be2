// DebugMgrOptions::settingsFile: its settings at start-up over the options,
// its syntax and each kind of line it ignores, files that cannot be read, and
// its levels read again on every reopen, SIGHUP included.
#include "BoundedWarnings.h"
#include "NamedRows.h"
#include "ScopedEnvironment.h"
#include "TraceManagerTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <bitset>
#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace norv::testing
{
namespace
{

using pelmbaseutil::GetTraceLevel;
using pelmbaseutil::LoadDebugMgrOptionsFromEnvironment;
using pelmbaseutil::ReopenDebugMgr;
using pelmbaseutil::RequestReopenDebugMgr;
using pelmbaseutil::SetTraceLevel;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Replaces the whole content of the file. Binary mode keeps Windows line ends and zero bytes as
// the rows give them, and the stream closes on return, so the text is on file before the next
// start or reopen reads it.
void WriteFile(const std::filesystem::path &file, const std::string &text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

// Matches a trace line by its text alone, for warnings of which a test pins only a part.
auto TextThat(const ::testing::Matcher<const std::string &> &matcher)
{
    return ::testing::Field(&TraceLine::text, matcher);
}

// Each test writes trace.conf in its own folder, starts the manager with options that name it, and
// then judges the outcome by GetTraceLevel, by the files written or by the warnings on standard
// error. Names go through Key, so that patterns and sub-modules carry the test's own prefix.
class SettingsFileTest : public TraceManagerTest
{
protected:
    std::filesystem::path SettingsFile() const { return Root() / "trace.conf"; }

    // Only names the file; nothing creates it here. A test that wants no settings file, or wants
    // the path to come from the environment, calls TraceManagerTest::Options() instead.
    DebugMgrOptions Options() const override
    {
        DebugMgrOptions options = TraceManagerTest::Options();
        options.settingsFile = SettingsFile().string();
        return options;
    }

    // A sub-module key of this test's own ("<prefix>Billing_Invoices") and
    // the sender its traces name.
    std::string Key(const std::string &name) const { return UniqueKey("") + name; }
    // Turns the first underscore into a blank before the prefix goes on, so underscores in the
    // prefix stay: "Billing_Invoices" gives the prefix and "Billing Invoices". The name must
    // contain an underscore, as find's result is used as an index unchecked.
    std::string Sender(std::string name) const
    {
        name[name.find('_')] = ' ';
        return Key(name);
    }
    // Registers with both flag sets empty. It works on the running manager, so the tests call it
    // after StartManager.
    void Register(const std::string &name) const
    {
        const std::bitset<32> flags;
        Manager().RegSubModuleInfo(Key(name), flags, flags, true);
    }

    // What call wrote to standard error, as trace lines.
    static std::vector<TraceLine> WarningsOf(const std::function<void()> &call)
    {
        ::testing::internal::CaptureStderr();
        // Everything that reaches standard error during the call is taken. Callers store
        // StartManager's result and assert it after the capture has ended; an ASSERT inside the
        // call would leave only the lambda, not the test.
        call();
        return ParseTraceLines(SplitLines(::testing::internal::GetCapturedStderr()));
    }

    ScopedEnvironment environment;
};

TEST_F(SettingsFileTest, ItsSettingsGoOverTheOptions)
{
    const std::filesystem::path folder = Root() / "from-the-file";
    std::filesystem::create_directory(folder);
    WriteFile(SettingsFile(), "destination = file:" + (Root() / "from-the-file.log").string() +
                                  "\nfolder = " + folder.string() + "\nlevel = error," +
                                  Key("Billing_*") + "=info\n");
    DebugMgrOptions options = Options();
    // Differs from the file's minimum, error, so that the dropped warning below shows which of the
    // two won.
    options.levels.minimum = PELM_LOG_WARNING;
    ASSERT_TRUE(StartManager(options));
    Register("Billing_Invoices");

    // Trace is expected to return true for a line below the minimum as well. Whether it was
    // dropped shows only in the files read at the end.
    EXPECT_TRUE(Trace("Sender", PELM_LOG_WARNING, "below the file's minimum"));
    EXPECT_TRUE(Trace(Sender("Billing_Invoices"), PELM_LOG_INFO, "by the file's pattern"));
    EXPECT_TRUE(AppTrace(Sender("Billing_Invoices"), PELM_LOG_INFO, "in its folder", "billing"));
    ShutdownDebugMgr();

    // The file's destination replaced the one in the options, rather than being added to it.
    EXPECT_FALSE(std::filesystem::exists(DefaultFile()));
    EXPECT_THAT(ReadTraceLines(Root() / "from-the-file.log"),
                ElementsAre(HasText("by the file's pattern")));
    EXPECT_THAT(ReadTraceLines(folder / "billing.log"), ElementsAre(HasText("in its folder")));
}

TEST_F(SettingsFileTest, ItHasTheLastWordOverTheEnvironment)
{
    environment.Set("NORV_TRACE_LEVEL", "error," + Key("Audit_*") + "=info");
    environment.Set("NORV_TRACE_CONFIG", SettingsFile().string());
    WriteFile(SettingsFile(), "level = warning," + Key("Billing_*") + "=info\n");
    // Starts from the base options, so that NORV_TRACE_CONFIG is the only thing that names the
    // settings file.
    DebugMgrOptions options = TraceManagerTest::Options();
    ASSERT_TRUE(LoadDebugMgrOptionsFromEnvironment(options));
    ASSERT_TRUE(StartManager(options));

    // The two level settings are merged, not swapped: the file's warning replaces the
    // environment's error as the minimum, while the environment's Audit pattern survives beside
    // the file's Billing pattern.
    EXPECT_EQ(GetTraceLevel("*"), PELM_LOG_WARNING);
    EXPECT_EQ(GetTraceLevel(Key("Audit_Log")), PELM_LOG_INFO);
    EXPECT_EQ(GetTraceLevel(Key("Billing_Invoices")), PELM_LOG_INFO);
}

struct SyntaxCase
{
    const char *name;
    std::string text;
    // The level expected for "*" after the start. PELM_LOG_INFO is what the options give, so it
    // marks the rows in which no level line takes effect.
    PelmLogLevel minimum;
    // The numbers of the lines ignored, one warning each.
    std::vector<int> ignoredLines;
};

const SyntaxCase SyntaxCases[] = {
    {"CommentsAndBlankLines",
     "# what is traced\n\n   # indented\n\t\nlevel = error\n",
     PELM_LOG_ERROR,
     {}},
    {"BlanksAroundNameAndValue", "  level\t=\t warning  \n", PELM_LOG_WARNING, {}},
    {"WindowsLineEnds", "# comment\r\nlevel = error\r\n", PELM_LOG_ERROR, {}},
    {"NoLineEndAtTheEnd", "level = error", PELM_LOG_ERROR, {}},
    {"NoBlanksAtAll", "level=error\n", PELM_LOG_ERROR, {}},
    {"LevelLinesAddUpInOrder", "level = error\nlevel = warning\n", PELM_LOG_WARNING, {}},
    {"EmptyFile", "", PELM_LOG_INFO, {}},
    {"UnknownSetting", "colour = blue\nlevel = error\n", PELM_LOG_ERROR, {1}},
    {"NotASetting", "level error\nlevel = warning\n", PELM_LOG_WARNING, {1}},
    {"BadValue", "level = error\nlevel = loud\n", PELM_LOG_ERROR, {2}},
    {"EmptyValue", "level =\n", PELM_LOG_INFO, {1}},
    {"CommentAfterAValueIsPartOfIt", "level = error # quiet\n", PELM_LOG_INFO, {1}},
    {"VariableNameInsteadOfTheSetting", "NORV_TRACE_LEVEL = error\n", PELM_LOG_INFO, {1}},
    {"SettingsFileInsideTheSettingsFile", "config = /etc/other.conf\n", PELM_LOG_INFO, {1}},
    {"ZeroByteInAValue",
     std::string("folder = a\0b\nlevel = error\n", sizeof "folder = a\0b\nlevel = error\n" - 1),
     PELM_LOG_ERROR,
     {1}},
    {"EveryBadLineItsOwnWarning",
     "a\nlevel = error\nb = c\n\nmax_files = many\n",
     PELM_LOG_ERROR,
     {1, 3, 5}},
};

using SyntaxTest = WithParam<SettingsFileTest, SyntaxCase>;

TEST_P(SyntaxTest, GoodLinesApplyAndEachBadOneIsNamedInAWarning)
{
    WriteFile(SettingsFile(), GetParam().text);
    bool started = false;
    const std::vector<TraceLine> warnings = WarningsOf([&] { started = StartManager(); });
    ASSERT_TRUE(started);

    EXPECT_EQ(GetTraceLevel("*"), GetParam().minimum);
    // Must stop the test on a mismatch, because the loop uses the index of a warning to look up
    // ignoredLines.
    ASSERT_THAT(warnings, SizeIs(GetParam().ignoredLines.size()));
    for (std::size_t i = 0; i < warnings.size(); ++i)
    {
        EXPECT_EQ(warnings[i].level, "warning");
        EXPECT_EQ(warnings[i].sender, "pelmbaseutil");
        EXPECT_THAT(warnings[i].text, AllOf(HasSubstr("ignoring "),
                                            HasSubstr(SettingsFile().string() + "\" line " +
                                                      std::to_string(GetParam().ignoredLines[i]))));
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, SyntaxTest, ::testing::ValuesIn(SyntaxCases), RowName());

TEST_F(SettingsFileTest, WarningsSayWhatWasExpected)
{
    WriteFile(SettingsFile(), "max_files = many\ncolour = blue\n");
    const std::vector<TraceLine> warnings = WarningsOf([&] { ASSERT_TRUE(StartManager()); });
    const std::string file = "\"" + SettingsFile().string() + "\"";
    EXPECT_THAT(warnings,
                ElementsAre(HasText("ignoring " + file +
                                    " line 1, max_files: expected a whole number from 0 to 1000"),
                            TextThat(AllOf(HasSubstr("ignoring " + file +
                                                     " line 2: no setting \"colour\"; the "
                                                     "settings are destination, folder, level,"),
                                           HasSubstr("max_files")))));
}

// Lines that a careless or hostile hand wrote; what the warnings show of each.
struct HostileCase
{
    const char *name;
    std::string text;
    // First the texts that must appear, then those that must not. "{file}" stands for the path of
    // the settings file, which is not known when the table is built.
    WarningsExpected expected;
};

// A private key's line of base64, as one pasted into the wrong file.
const std::string Base64Secret = "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7VJTUt9Us8cKj";

std::string Repeated(const std::string &line, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
    {
        text += line;
    }
    return text;
}

const HostileCase HostileCases[] = {
    {"LongValue",
     "max_files = " + std::string(60000, 'x') + "\n",
     {{"ignoring \"{file}\" line 1, max_files: expected"}, {"xxxx"}}},
    {"SecretAfterAMisspeltKey",
     "private_kye = " + Base64Secret + "\n",
     {{"no setting \"private_kye\""}, {Base64Secret.substr(0, 8)}}},
    {"SecretWithItsPadding",
     Base64Secret + "==\n",
     {{"its name (" + std::to_string(Base64Secret.size()) + " bytes, not shown) is no setting"},
      {Base64Secret.substr(0, 8)}}},
    {"ShortSecretWithItsPadding", "c2VjcmV0IGtleQ==\n", {{"not shown"}, {"c2VjcmV0"}}},
    {"ControlBytesInAValue",
     "level = \x1b]0;owned\x07 x\n",
     {{"ignoring \"{file}\" line 1, level: expected"}, {"owned"}}},
    {"ControlBytesInAnUnknownKey", "lev\x1b[2Jel = info\n", {{"not shown"}, {"[2Jel"}}},
    // A credentials file named by mistake: short secrets as the values of
    // settings, which none of them can be, and of keys that are none.
    {"ShortSecretsAsTheValuesOfSettings",
     "level = hunter2\nsyslog_app_name = pass word\nformat = s3cr3t\nmax_files = 0xbeef\n",
     {{"ignoring \"{file}\" line 1, level: expected",
       "\"{file}\" line 2, syslog_app_name: expected", "\"{file}\" line 3, format: expected",
       "\"{file}\" line 4, max_files: expected"},
      {"hunter2", "pass word", "s3cr3t", "beef"}}},
    {"ACredentialsFile",
     "[default]\naws_access_key_id = AKIAIOSFODNN7EXAMPLE\naws_secret_access_key = "
     "wJalrXUtnFEMI/K7MDENG\npassword: letmein\n",
     {{"\"{file}\" line 1: expected", "line 2: no setting \"aws_access_key_id\"",
       "line 3: no setting \"aws_secret_access_key\"", "\"{file}\" line 4: expected"},
      {"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI", "letmein"}}},
    // Five bad lines: five warnings, and no line for a rest there is not.
    {"ExactlyFiveBadLines",
     Repeated("badline\n", 5),
     {{"ignoring \"{file}\" line 1: expected", "ignoring \"{file}\" line 5: expected"},
      {"more warnings"}}},
    // 8192 bad lines: five warnings and one line for the rest.
    {"AFileOfBadLines",
     Repeated("badline\n", 8192),
     {{"ignoring \"{file}\" line 5: expected", "8187 more warnings about the settings file "
                                               "\"{file}\" not written"},
      {"line 6:"}}},
};

using HostileLinesTest = WithParam<SettingsFileTest, HostileCase>;

TEST_P(HostileLinesTest, WarningsAreFewShortAndShowNoSecretAtStartAndOnReopen)
{
    WriteFile(SettingsFile(), GetParam().text);
    // A copy, because the parameter is constant and the placeholders have to be filled in.
    WarningsExpected expected = GetParam().expected;
    for (std::string &shown : expected.shown)
    {
        // Replaces one placeholder in each text, which is as many as a row's text holds; 6 is the
        // length of "{file}".
        if (const std::size_t at = shown.find("{file}"); at != std::string::npos)
        {
            shown.replace(at, 6, SettingsFile().string());
        }
    }
    ::testing::internal::CaptureStderr();
    // Captured by hand rather than through WarningsOf, since ExpectBoundedWarnings takes the raw
    // text, not parsed lines.
    const bool started = StartManager();
    const std::string atStart = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started);
    ::testing::internal::CaptureStderr();
    ReopenDebugMgr();
    const std::string atReopen = ::testing::internal::GetCapturedStderr();

    ExpectBoundedWarnings(atStart, expected);
    // The same expectations hold again: a reopen goes through the whole file, so that even a bad
    // max_files line is reported although only levels are applied, and the limit of five warnings
    // starts afresh.
    ExpectBoundedWarnings(atReopen, expected);
}

INSTANTIATE_TEST_SUITE_P(Lines, HostileLinesTest, ::testing::ValuesIn(HostileCases), RowName());

// A settings file that cannot be read, made by each row in the test's folder.
struct UnreadableCase
{
    const char *name;
    // Makes the obstacle at the given path, where nothing may exist yet.
    void (*make)(const std::filesystem::path &file);
    // The reason quoted in the warning. For a missing file it is the system's own message.
    const char *reason;
};

// The oversized file is 14 + 65536 = 65550 bytes and opens with a valid level line, so a reader
// that took just its beginning would set error and fail the tests.
const UnreadableCase UnreadableCases[] = {
    {"Missing", [](const std::filesystem::path &) {}, "No such file or directory"},
    {"Folder", [](const std::filesystem::path &file) { std::filesystem::create_directory(file); },
     "not a regular file"},
    // Opened without blocking: nothing writes to it.
    {"Fifo", [](const std::filesystem::path &file) { ::mkfifo(file.c_str(), 0600); },
     "not a regular file"},
    {"LargerThan64KiB",
     [](const std::filesystem::path &file)
     { WriteFile(file, "level = error\n" + std::string(64 * 1024, '#')); },
     "larger than 64 KiB"},
};

using UnreadableTest = WithParam<SettingsFileTest, UnreadableCase>;

TEST_P(UnreadableTest, StartsWithoutItAfterOneWarning)
{
    GetParam().make(SettingsFile());
    DebugMgrOptions options = Options();
    // Neither the usual info nor the error in the oversized row, so the level checked below can
    // only have come from these options.
    options.levels.minimum = PELM_LOG_WARNING;
    bool started = false;
    const std::vector<TraceLine> warnings = WarningsOf([&] { started = StartManager(options); });

    ASSERT_TRUE(started);
    EXPECT_EQ(GetTraceLevel("*"), PELM_LOG_WARNING);
    EXPECT_THAT(warnings,
                ElementsAre(HasText("cannot read the settings file \"" + SettingsFile().string() +
                                    "\": \"" + GetParam().reason + "\"; starting without it")));
}

TEST_P(UnreadableTest, AReopenLeavesTheLevelsAsTheyAre)
{
    WriteFile(SettingsFile(), "level = error\n");
    ASSERT_TRUE(StartManager());
    // The readable file has to go first: neither a folder nor a FIFO can be created over it. For
    // the row "Missing" this removal is the whole case.
    std::filesystem::remove(SettingsFile());
    GetParam().make(SettingsFile());

    const std::vector<TraceLine> warnings = WarningsOf(ReopenDebugMgr);
    // Still the level read at start-up, not the info of the options: a file that cannot be read
    // does not reset the levels, while one that is read without a good level line does.
    EXPECT_EQ(GetTraceLevel("*"), PELM_LOG_ERROR);
    EXPECT_THAT(warnings, ElementsAre(TextThat(HasSubstr("; the levels stay as they are"))));
}

INSTANTIATE_TEST_SUITE_P(Files, UnreadableTest, ::testing::ValuesIn(UnreadableCases), RowName());

// A settings file of bytes bytes whose last line sets the level, so that a
// file cut short would not set it.
struct SizeCase
{
    const char *name;
    std::size_t bytes;
    // Whether the file is within the limit and its last line therefore takes effect.
    bool read;
};

// The limit is inclusive: 65536 bytes are read, 65537 are refused as a whole.
const SizeCase SizeCases[] = {
    {"Exactly64KiB", 64 * 1024, true},
    {"OneByteMore", 64 * 1024 + 1, false},
};

using SizeLimitTest = WithParam<SettingsFileTest, SizeCase>;

TEST_P(SizeLimitTest, IsReadWholeUpTo64KiB)
{
    // The leading line end closes the long comment line, without which the setting would be part
    // of it. With these 15 bytes, the 64 KiB row gets 65536 - 15 = 65521 filler characters.
    const std::string lastLine = "\nlevel = error\n";
    WriteFile(SettingsFile(), std::string(GetParam().bytes - lastLine.size(), '#') + lastLine);
    ASSERT_EQ(std::filesystem::file_size(SettingsFile()), GetParam().bytes);
    bool started = false;
    const std::vector<TraceLine> warnings = WarningsOf([&] { started = StartManager(); });
    ASSERT_TRUE(started);

    if (GetParam().read)
    {
        EXPECT_EQ(GetTraceLevel("*"), PELM_LOG_ERROR);
        EXPECT_THAT(warnings, IsEmpty());
    }
    else
    {
        // Neither the setting nor any part of the file was applied, so the level is that of the
        // options.
        EXPECT_EQ(GetTraceLevel("*"), PELM_LOG_INFO);
        EXPECT_THAT(warnings, ElementsAre(TextThat(HasSubstr("\"larger than 64 KiB\"; starting "
                                                             "without it"))));
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SizeLimitTest, ::testing::ValuesIn(SizeCases), RowName());

// The ways a running program is told to read the file again.
struct ReopenWay
{
    const char *name;
    void (*reopen)();
};

// The request alone does not read the file; the next trace does. Its sender is "Other", so that
// the test can leave the line out of its result.
void RequestThenTrace()
{
    RequestReopenDebugMgr();
    PelmDebugMgr::Instance()->Trace("Other", PELM_LOG_ERROR, "acts on the request", nullptr, false,
                                    false);
}

void SigHup()
{
    // The handler only places the request, and the reopen waits for the trace below. Without a
    // handler, SIGHUP would by default end the test program.
    const auto previous = std::signal(SIGHUP, [](int) { RequestReopenDebugMgr(); });
    std::raise(SIGHUP);
    // The previous handler can come back already, as raise returns only after the handler has run
    // and the request is placed.
    std::signal(SIGHUP, previous);
    PelmDebugMgr::Instance()->Trace("Other", PELM_LOG_ERROR, "acts on the signal", nullptr, false,
                                    false);
}

const ReopenWay ReopenWays[] = {
    {"ReopenDebugMgr", ReopenDebugMgr},
    {"RequestReopenDebugMgrAndATrace", RequestThenTrace},
    {"SigHupHandlerAndATrace", SigHup},
};

using SettingsReopenTest = WithParam<SettingsFileTest, ReopenWay>;

TEST_P(SettingsReopenTest, ReadsTheLevelsAgain)
{
    WriteFile(SettingsFile(), "level = error\n");
    ASSERT_TRUE(StartManager());
    Register("Billing_Invoices");
    EXPECT_TRUE(Trace(Sender("Billing_Invoices"), PELM_LOG_INFO, "dropped"));

    // Also shows that blanks are accepted around the comma and the inner equals sign of a level
    // value.
    WriteFile(SettingsFile(), "level = error, " + Key("Billing_*") + " = info\n");
    GetParam().reopen();
    EXPECT_TRUE(Trace(Sender("Billing_Invoices"), PELM_LOG_INFO, "written"));
    EXPECT_TRUE(Trace("Sender", PELM_LOG_WARNING, "still dropped"));

    std::vector<std::string> texts;
    for (const TraceLine &line : DefaultLines())
    {
        // Two of the three ways write an error line of their own, which passes the file's minimum
        // and would otherwise differ from row to row.
        if (line.sender != "Other")
        {
            texts.push_back(line.text);
        }
    }
    EXPECT_THAT(texts, ElementsAre("written"));
}

INSTANTIATE_TEST_SUITE_P(Ways, SettingsReopenTest, ::testing::ValuesIn(ReopenWays), RowName());

TEST_F(SettingsFileTest, AReopenSetsTheStartUpLevelsAndTheFilesAsItIsNow)
{
    DebugMgrOptions options = Options();
    options.levels.minimum = PELM_LOG_WARNING;
    options.levels.patterns = {{Key("Audit_*"), PELM_LOG_ERROR}};
    WriteFile(SettingsFile(), "level = " + Key("Billing_*") + "=error\n");
    ASSERT_TRUE(StartManager(options));
    // Set while running, so neither the options nor the file know this pattern.
    ASSERT_TRUE(SetTraceLevel(Key("Orders_*"), PELM_LOG_ERROR));
    EXPECT_EQ(GetTraceLevel(Key("Billing_Invoices")), PELM_LOG_ERROR);

    // The pattern gone from the file is gone, and so is the one set since.
    WriteFile(SettingsFile(), "# no levels any more\n");
    ReopenDebugMgr();
    // The reopen rebuilds the levels from the start-up options plus the file as it is now. Billing
    // and Orders therefore fall back from error to the options' warning, while Audit keeps its
    // error because the options hold that pattern.
    EXPECT_EQ(GetTraceLevel(Key("Billing_Invoices")), PELM_LOG_WARNING);
    EXPECT_EQ(GetTraceLevel(Key("Orders_Intake")), PELM_LOG_WARNING);
    EXPECT_EQ(GetTraceLevel(Key("Audit_Log")), PELM_LOG_ERROR);
    EXPECT_EQ(GetTraceLevel("*"), PELM_LOG_WARNING);
}

TEST_F(SettingsFileTest, ABadLevelLineAtAReopenIsIgnoredLikeAtStartUp)
{
    WriteFile(SettingsFile(), "level = error\n");
    ASSERT_TRUE(StartManager());
    WriteFile(SettingsFile(), "level = loud\n");

    const std::vector<TraceLine> warnings = WarningsOf(ReopenDebugMgr);
    EXPECT_EQ(GetTraceLevel("*"), PELM_LOG_INFO);
    EXPECT_THAT(warnings, ElementsAre(TextThat(HasSubstr(" line 1, level: expected"))));
}

TEST_F(SettingsFileTest, OneReopenRequestReadsTheFileOnceNotOnEveryLaterTrace)
{
    WriteFile(SettingsFile(), "level = error\n");
    ASSERT_TRUE(StartManager());
    WriteFile(SettingsFile(), "level = loud\n");

    const std::vector<TraceLine> warnings = WarningsOf(
        []
        {
            RequestReopenDebugMgr();
            for (int i = 0; i < 3; ++i)
            {
                Trace("Sender", PELM_LOG_ERROR, "after the request");
            }
        });
    EXPECT_THAT(warnings, ElementsAre(TextThat(HasSubstr(" line 1, level: expected"))));
    EXPECT_THAT(DefaultLines(), SizeIs(3));
}

TEST_F(SettingsFileTest, AReopenChangesOnlyTheLevels)
{
    WriteFile(SettingsFile(), "level = warning\n");
    ASSERT_TRUE(StartManager());
    WriteFile(SettingsFile(),
              "destination = file:" + (Root() / "other.log").string() + "\nlevel = info\n");
    ReopenDebugMgr();
    // Would have been dropped at the start-up level, warning. That it arrives in the default file
    // shows the new level applied and the new destination not.
    EXPECT_TRUE(Trace("Sender", PELM_LOG_INFO, "where it started"));

    EXPECT_THAT(DefaultLines(), ElementsAre(HasText("where it started")));
    EXPECT_FALSE(std::filesystem::exists(Root() / "other.log"));
}

TEST_F(SettingsFileTest, WithoutASettingsFileAReopenKeepsTheLevels)
{
    ASSERT_TRUE(StartManager(TraceManagerTest::Options()));
    // With a settings file, a reopen would undo a level set this way; without one there is nothing
    // to read again, and it stays.
    ASSERT_TRUE(SetTraceLevel("*", PELM_LOG_ERROR));
    const std::vector<TraceLine> warnings = WarningsOf(ReopenDebugMgr);

    EXPECT_EQ(GetTraceLevel("*"), PELM_LOG_ERROR);
    EXPECT_THAT(warnings, IsEmpty());
}

} // namespace
} // namespace norv::testing

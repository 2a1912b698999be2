// Levels per sub-module: which pattern wins for a key, how a trace's sender
// finds its keys, changes while other threads trace, and how long levels
// last.
#include "NamedRows.h"
#include "TraceManagerTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <bitset>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace norv::testing
{
namespace
{

using pelmbaseutil::GetTraceLevel;
using pelmbaseutil::SetTraceLevel;
using pelmbaseutil::TraceLevelPattern;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The order is the order in which WrittenLevels traces and WrittenAt lists, so the two vectors
// compare equal only while both walk this one array.
constexpr PelmLogLevel AllLevels[] = {PELM_LOG_ERROR, PELM_LOG_WARNING, PELM_LOG_INFO};

// The registry outlives every test, so each test's names start with a prefix
// of its own; "*", the global minimum, stays as it is.
class TraceLevelTest : public TraceManagerTest
{
protected:
    // Patterns get the same prefix as keys, so "*_Invoices" can match only this test's keys, and
    // the prefix adds equally many bytes to each competing pattern. The lone "*" must stay bare:
    // with a prefix it would be an ordinary wildcard, not the global minimum.
    std::string Named(const std::string &name) const
    {
        return name == "*" ? name : UniqueKey("") + name;
    }

    // The assertion leaves only this helper when it fails, so the calling test carries on, already
    // marked as failed.
    void Register(const std::string &key) const
    {
        const std::bitset<32> flags;
        const std::bitset<32> mask;
        ASSERT_TRUE(Manager().RegSubModuleInfo(Named(key), flags, mask, true));
    }

    // Patterns are set one by one in the given order, which matters because the later of two
    // equally specific patterns wins. The manager has to be running, as SetTraceLevel returns
    // false outside a session.
    void SetLevels(const std::vector<TraceLevelPattern> &patterns) const
    {
        for (const TraceLevelPattern &pattern : patterns)
        {
            ASSERT_TRUE(SetTraceLevel(Named(pattern.pattern), pattern.level));
        }
    }

    // The levels of the traces from sender that were written, one trace at
    // each level.
    std::vector<std::string> WrittenLevels(const std::string &sender)
    {
        // Counting the lines already there lets a test call this more than once, or after other
        // traces, and still get only the lines of its own three traces.
        const std::size_t before = DefaultLines().size();
        for (const PelmLogLevel level : AllLevels)
        {
            // Trace is expected to return true for a trace the level drops as well, so the result
            // says nothing about filtering; only the lines read back below do.
            EXPECT_TRUE(Trace(Named(sender), level, "text"));
        }
        const std::vector<TraceLine> lines = DefaultLines();
        std::vector<std::string> levels;
        for (std::size_t i = before; i < lines.size(); ++i)
        {
            levels.push_back(lines[i].level);
        }
        return levels;
    }
};

// What a level admits: the levels written at it.
std::vector<std::string> WrittenAt(PelmLogLevel level)
{
    std::vector<std::string> levels;
    for (const PelmLogLevel written : AllLevels)
    {
        // A more severe level has the smaller number, so a level admits itself and all smaller
        // ones: PELM_LOG_WARNING gives error and warning, PELM_LOG_ERROR gives error alone.
        if (written <= level)
        {
            levels.push_back(LevelName(written));
        }
    }
    return levels;
}

struct PatternCase
{
    const char *name;
    // Set in this order after the key is registered; rows about equal patterns depend on it.
    std::vector<TraceLevelPattern> patterns;
    // Registered as "<key>", traced from the sender with its first '_' made
    // a blank.
    std::string key;
    // Checked twice: as the level reported for the key and as the most detailed level at which the
    // sender's traces are written.
    PelmLogLevel expected;
};

// The rows pin down the precedence: an exact key first, then more bytes besides stars, then fewer
// stars, then the pattern set last, and "*" only when nothing else matches. "Billing_Inv*" (11
// bytes) beats "Billing_*" (8). "Bill*ing_*" also has 8 bytes but two stars, so it loses to
// "Billing_*". "B*_Invoices" and "Billing_In*" tie with 10 bytes and one star each, so the later
// one wins.
const PatternCase PatternCases[] = {
    {"NoPatternGivesTheGlobalMinimum", {}, "Billing_Invoices", PELM_LOG_INFO},
    {"GlobalMinimumIsThePatternStar",
     {{"*", PELM_LOG_WARNING}},
     "Billing_Invoices",
     PELM_LOG_WARNING},
    {"ExactKey", {{"Billing_Invoices", PELM_LOG_ERROR}}, "Billing_Invoices", PELM_LOG_ERROR},
    {"ExactKeyOfAnotherSubModule",
     {{"Billing_Payments", PELM_LOG_ERROR}},
     "Billing_Invoices",
     PELM_LOG_INFO},
    {"TrailingWildcard", {{"Billing_*", PELM_LOG_ERROR}}, "Billing_Invoices", PELM_LOG_ERROR},
    {"LeadingWildcard", {{"*_Invoices", PELM_LOG_WARNING}}, "Billing_Invoices", PELM_LOG_WARNING},
    {"WildcardInTheMiddle", {{"Bill*voices", PELM_LOG_ERROR}}, "Billing_Invoices", PELM_LOG_ERROR},
    {"WildcardMatchesUnderscores",
     {{"Billing*", PELM_LOG_ERROR}},
     "Billing_EU_Invoices",
     PELM_LOG_ERROR},
    {"WildcardMatchesNothing",
     {{"Billing_Invoices*", PELM_LOG_ERROR}},
     "Billing_Invoices",
     PELM_LOG_ERROR},
    {"PatternMustMatchTheWholeKey",
     {{"Billing_Inv", PELM_LOG_ERROR}},
     "Billing_Invoices",
     PELM_LOG_INFO},
    {"PatternsAreCaseSensitive",
     {{"billing_*", PELM_LOG_ERROR}},
     "Billing_Invoices",
     PELM_LOG_INFO},
    {"ExactKeyBeatsAWildcardSetLater",
     {{"Billing_Invoices", PELM_LOG_WARNING}, {"Billing_*", PELM_LOG_ERROR}},
     "Billing_Invoices",
     PELM_LOG_WARNING},
    {"ExactKeyBeatsAWildcardWhoseStarMatchesNothing",
     {{"Billing_Invoices", PELM_LOG_WARNING}, {"Billing_Inv*oices", PELM_LOG_ERROR}},
     "Billing_Invoices",
     PELM_LOG_WARNING},
    {"MoreBytesBesidesStarsWin",
     {{"Billing_Inv*", PELM_LOG_WARNING}, {"Billing_*", PELM_LOG_ERROR}},
     "Billing_Invoices",
     PELM_LOG_WARNING},
    {"MoreBytesWinWhereverTheyAre",
     {{"*_Invoices", PELM_LOG_WARNING}, {"Billing_*", PELM_LOG_ERROR}},
     "Billing_Invoices",
     PELM_LOG_WARNING},
    {"FewerStarsWinAmongAsManyBytes",
     {{"Bill*ing_*", PELM_LOG_ERROR}, {"Billing_*", PELM_LOG_WARNING}},
     "Billing_Invoices",
     PELM_LOG_WARNING},
    {"TheLastSetWinsAmongEquals",
     {{"B*_Invoices", PELM_LOG_ERROR}, {"Billing_In*", PELM_LOG_WARNING}},
     "Billing_Invoices",
     PELM_LOG_WARNING},
    {"SettingAPatternAgainMakesItTheLast",
     {{"Billing_*", PELM_LOG_WARNING},
      {"*Invoices", PELM_LOG_ERROR},
      {"Billing_*", PELM_LOG_WARNING}},
     "Billing_Invoices",
     PELM_LOG_WARNING},
    {"RunsOfStarsCountAsOne",
     {{"Billing_*", PELM_LOG_ERROR}, {"Billing_**", PELM_LOG_WARNING}},
     "Billing_Invoices",
     PELM_LOG_WARNING},
    {"AnyPatternBeatsTheGlobalMinimum",
     {{"*", PELM_LOG_ERROR}, {"*_*", PELM_LOG_WARNING}},
     "Billing_Invoices",
     PELM_LOG_WARNING},
};

using PatternTest = WithParam<TraceLevelTest, PatternCase>;

// Asks for the level in two ways, by key through GetTraceLevel and by sender through real traces,
// so that the lookup and the filter on the trace path cannot drift apart unnoticed.
TEST_P(PatternTest, TheMostSpecificPatternSetsTheKeysLevel)
{
    ASSERT_TRUE(StartManager());
    const PatternCase &row = GetParam();
    Register(row.key);
    SetLevels(row.patterns);

    EXPECT_EQ(GetTraceLevel(Named(row.key)), row.expected);
    std::string sender = row.key;
    // Only the first underscore becomes a blank: "Billing_EU_Invoices" is traced as "Billing
    // EU_Invoices". Each row's key therefore needs an underscore, or find would return npos and
    // the index would be out of range. The prefix is added later, in WrittenLevels, so underscores
    // in it are not touched.
    sender[sender.find('_')] = ' ';
    EXPECT_EQ(WrittenLevels(sender), WrittenAt(row.expected));
}

INSTANTIATE_TEST_SUITE_P(Patterns, PatternTest, ::testing::ValuesIn(PatternCases), RowName());

// A sender whose name does not tell where the module name ends.
struct SenderCase
{
    const char *name;
    // May be empty, for a sender that no registered key stands behind.
    std::vector<std::string> registeredKeys;
    std::vector<TraceLevelPattern> patterns;
    std::string sender;
    // The most permissive level among the registered keys that the sender can be read as, or the
    // global minimum if there is none.
    PelmLogLevel expected;
};

// Any blank in a sender may be the one that joins module and sub-module, so "A B C" can be read as
// "A_B C" or "A B_C". With those keys at warning and error, warnings are still written; with a
// level set for just one, the other stays at info and lets everything through. The last two rows
// mark the limit: fifteen blanks within the module name are still resolved, sixteen are not, and
// the sender then falls back to the global minimum.
const SenderCase SenderCases[] = {
    {"BlankInTheModuleName",
     {"Billing Dept_Invoices"},
     {{"Billing Dept_*", PELM_LOG_ERROR}},
     "Billing Dept Invoices",
     PELM_LOG_ERROR},
    // Splitting at the first blank would make it "Billing_Dept Invoices".
    {"PatternOfTheFirstWordOnlyDoesNotMatch",
     {"Billing Dept_Invoices"},
     {{"Billing_*", PELM_LOG_ERROR}},
     "Billing Dept Invoices",
     PELM_LOG_INFO},
    {"BlankInTheSubModuleName",
     {"Billing_Open Invoices"},
     {{"Billing_*", PELM_LOG_ERROR}},
     "Billing Open Invoices",
     PELM_LOG_ERROR},
    {"UnderscoreInTheModuleName",
     {"Billing_EU_Invoices"},
     {{"Billing_EU_*", PELM_LOG_ERROR}},
     "Billing_EU Invoices",
     PELM_LOG_ERROR},
    // Both kits trace as "A B C": a level of one key does not silence the
    // other's traces.
    {"TwoKeysOneSenderTheOtherKeysLevelLetsItThrough",
     {"A B_C", "A_B C"},
     {{"A B_C", PELM_LOG_ERROR}},
     "A B C",
     PELM_LOG_INFO},
    {"TwoKeysOneSenderNeitherReadingSilencesTheOther",
     {"A B_C", "A_B C"},
     {{"A_B C", PELM_LOG_ERROR}},
     "A B C",
     PELM_LOG_INFO},
    {"TwoKeysOneSenderTheMostPermissiveOfBoth",
     {"A B_C", "A_B C"},
     {{"A B_C", PELM_LOG_ERROR}, {"A_B C", PELM_LOG_WARNING}},
     "A B C",
     PELM_LOG_WARNING},
    {"TwoKeysOneSenderBothSilenced",
     {"A B_C", "A_B C"},
     {{"A*", PELM_LOG_ERROR}},
     "A B C",
     PELM_LOG_ERROR},
    // Only the registered reading counts, even where the other would match.
    {"OnlyRegisteredKeysCount", {"A B_C"}, {{"A_*", PELM_LOG_ERROR}}, "A B C", PELM_LOG_INFO},
    {"UnregisteredSenderFollowsTheGlobalMinimum",
     {},
     {{"Ghost_*", PELM_LOG_ERROR}, {"*", PELM_LOG_WARNING}},
     "Ghost Module",
     PELM_LOG_WARNING},
    {"SenderWithoutABlankFollowsTheGlobalMinimum",
     {"Solo"},
     {{"Solo*", PELM_LOG_ERROR}},
     "Solo",
     PELM_LOG_INFO},
    {"ModuleWithSixteenBlanksFollowsTheGlobalMinimum",
     {"a b c d e f g h i j k l m n o p q_Sub"},
     {{"a*", PELM_LOG_ERROR}},
     "a b c d e f g h i j k l m n o p q Sub",
     PELM_LOG_INFO},
    {"ModuleWithFifteenBlanksHasItsLevel",
     {"a b c d e f g h i j k l m n o p_Sub"},
     {{"a*", PELM_LOG_ERROR}},
     "a b c d e f g h i j k l m n o p Sub",
     PELM_LOG_ERROR},
};

using SenderTest = WithParam<TraceLevelTest, SenderCase>;

TEST_P(SenderTest, TraceIsWrittenWhenAnyOfItsSendersKeysAdmitsIt)
{
    ASSERT_TRUE(StartManager());
    const SenderCase &row = GetParam();
    for (const std::string &key : row.registeredKeys)
    {
        Register(key);
    }
    SetLevels(row.patterns);

    EXPECT_EQ(WrittenLevels(row.sender), WrittenAt(row.expected));
}

// Runs the same rows with the two steps swapped: a pattern has to be remembered and applied to
// keys that did not exist when it was set.
TEST_P(SenderTest, KeysRegisteredAfterTheLevelsWereSetGetThemToo)
{
    ASSERT_TRUE(StartManager());
    const SenderCase &row = GetParam();
    SetLevels(row.patterns);
    for (const std::string &key : row.registeredKeys)
    {
        Register(key);
    }

    EXPECT_EQ(WrittenLevels(row.sender), WrittenAt(row.expected));
}

INSTANTIATE_TEST_SUITE_P(Senders, SenderTest, ::testing::ValuesIn(SenderCases), RowName());

// The level is found from the sender, not from the file module's name, so "billing" receives just
// the error and the warning.
TEST_F(TraceLevelTest, PatternsApplyToFileModulesToo)
{
    ASSERT_TRUE(StartManager());
    Register("Billing_Invoices");
    SetLevels({{"Billing_*", PELM_LOG_WARNING}});

    for (const PelmLogLevel level : AllLevels)
    {
        EXPECT_TRUE(AppTrace(Named("Billing Invoices"), level, "text", "billing"));
    }
    std::vector<std::string> levels;
    for (const TraceLine &line : ModuleLines("billing"))
    {
        levels.push_back(line.level);
    }
    EXPECT_EQ(levels, WrittenAt(PELM_LOG_WARNING));
}

TEST_F(TraceLevelTest, StartUpOptionsSetTheLevelsInOrder)
{
    DebugMgrOptions options = Options();
    options.levels.minimum = PELM_LOG_WARNING;
    // All three patterns match Billing_Invoices. The last two tie with 10 bytes and one star each,
    // so the later one decides and gives error; applied in reverse order, the result would be
    // info. Billing_Payments matches only the first, and Shipping_Labels none, which leaves it the
    // minimum. None of these keys is registered: GetTraceLevel works from the patterns alone.
    options.levels.patterns = {{Named("Billing_*"), PELM_LOG_ERROR},
                               {Named("B*_Invoices"), PELM_LOG_INFO},
                               {Named("Billing_In*"), PELM_LOG_ERROR}};
    ASSERT_TRUE(StartManager(options));

    EXPECT_EQ(GetTraceLevel("*"), PELM_LOG_WARNING);
    EXPECT_EQ(GetTraceLevel(Named("Billing_Payments")), PELM_LOG_ERROR);
    EXPECT_EQ(GetTraceLevel(Named("Billing_Invoices")), PELM_LOG_ERROR);
    EXPECT_EQ(GetTraceLevel(Named("Shipping_Labels")), PELM_LOG_WARNING);
}

TEST_F(TraceLevelTest, AnEmptyPatternIsRefused)
{
    DebugMgrOptions options = Options();
    // The pattern is passed without Named, which would turn it into the non-empty prefix. One
    // refused pattern makes the whole start fail and leaves the manager uninitialised, so the
    // plain start below can succeed.
    options.levels.patterns = {{"", PELM_LOG_ERROR}};
    EXPECT_FALSE(StartManager(options));
    EXPECT_FALSE(Manager().IsInit());

    ASSERT_TRUE(StartManager());
    EXPECT_FALSE(SetTraceLevel("", PELM_LOG_ERROR));
    EXPECT_EQ(GetTraceLevel("*"), PELM_LOG_INFO);
}

TEST_F(TraceLevelTest, LevelsOutsideTheKnownRangeCountAsTheNearest)
{
    ASSERT_TRUE(StartManager());
    ASSERT_TRUE(SetTraceLevel(Named("Low_*"), static_cast<PelmLogLevel>(-5)));
    ASSERT_TRUE(SetTraceLevel(Named("High_*"), static_cast<PelmLogLevel>(99)));
    EXPECT_EQ(GetTraceLevel(Named("Low_Sub")), PELM_LOG_ERROR);
    EXPECT_EQ(GetTraceLevel(Named("High_Sub")), PELM_LOG_INFO);
}

TEST_F(TraceLevelTest, LevelsBelongToTheSession)
{
    // Without a session a level cannot be set, while reading one still works and gives the
    // default, info.
    EXPECT_FALSE(SetTraceLevel("*", PELM_LOG_ERROR));
    EXPECT_EQ(GetTraceLevel("*"), PELM_LOG_INFO);

    ASSERT_TRUE(StartManager());
    Register("Billing_Invoices");
    ASSERT_TRUE(SetTraceLevel("*", PELM_LOG_WARNING));
    SetLevels({{"Billing_*", PELM_LOG_ERROR}});
    ShutdownDebugMgr();
    EXPECT_EQ(GetTraceLevel("*"), PELM_LOG_INFO);
    EXPECT_EQ(GetTraceLevel(Named("Billing_Invoices")), PELM_LOG_INFO);

    ASSERT_TRUE(StartManager());
    // The key is not registered again here, as the registry outlives the session; info traces get
    // through because the pattern and the minimum went with the old session.
    EXPECT_EQ(WrittenLevels("Billing Invoices"), WrittenAt(PELM_LOG_INFO));
}

TEST_F(TraceLevelTest, TheManagersOwnWarningsFollowTheGlobalMinimum)
{
    DebugMgrOptions options = Options();
    options.file.folder = (Root() / "missing").string();
    ASSERT_TRUE(StartManager(options));
    Register("Billing_Invoices");
    // The folder does not exist, so the trace is redirected to the default destination. The
    // pattern keeps the sender at info, which lets the redirected trace through, while the minimum
    // of error holds back the manager's own warning; hence exactly one line is expected.
    SetLevels({{"Billing_*", PELM_LOG_INFO}, {"*", PELM_LOG_ERROR}});

    EXPECT_FALSE(AppTrace(Named("Billing Invoices"), PELM_LOG_INFO, "redirected", "module"));
    EXPECT_THAT(DefaultLines(),
                ElementsAre(HasText("[file module unavailable: \"module\"] redirected")));
}

// Threads trace from two senders all the time while the main thread changes
// the level of one. A trace that began after SetTraceLevel returned, which
// its thread knows from a flag set after the call, must obey the new level;
// the other sender loses nothing.
TEST_F(TraceLevelTest, ChangeAppliesToTracesThatBeginAfterItOnEveryThread)
{
    ASSERT_TRUE(StartManager());
    Register("Billing_Invoices");
    Register("Orders_Intake");
    const std::string billing = Named("Billing Invoices");
    const std::string orders = Named("Orders Intake");
    constexpr int Threads = 4;
    constexpr int TracesPerSender = 2000;
    std::atomic<bool> changed{false};
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
    {
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < TracesPerSender; ++i)
                {
                    // Each thread reports once, after 500 rounds at the old level. This guarantees
                    // some "before" lines and leaves up to 1500 rounds per thread to overlap the
                    // change.
                    if (i == TracesPerSender / 4)
                    {
                        started.fetch_add(1);
                    }
                    // The flag must be read before the trace begins. The acquire pairs with the
                    // release store below, so a thread that sees true also knows SetTraceLevel has
                    // returned. A trace marked "before" may run during the change and be either
                    // written or dropped.
                    const bool after = changed.load(std::memory_order_acquire);
                    Trace(billing, PELM_LOG_INFO, after ? "after" : "before");
                    Trace(orders, PELM_LOG_INFO, "orders");
                }
            });
    }
    while (started.load() < Threads)
    {
        std::this_thread::yield();
    }
    ASSERT_TRUE(SetTraceLevel(Named("Billing_*"), PELM_LOG_ERROR));
    changed.store(true, std::memory_order_release);
    for (std::thread &thread : threads)
    {
        thread.join();
    }

    std::size_t ordersLines = 0;
    std::set<std::string> billingTexts;
    for (const TraceLine &line : DefaultLines())
    {
        if (line.sender == orders)
        {
            ++ordersLines;
        }
        else
        {
            billingTexts.insert(line.text);
        }
    }
    // 4 threads times 2000 traces: all 8000 must arrive, although the other sender's level changes
    // meanwhile.
    EXPECT_EQ(ordersLines, std::size_t{Threads * TracesPerSender});
    EXPECT_THAT(billingTexts, ElementsAre("before"));
}

// SetTraceLevel, registrations and traces from many threads at once, for the
// thread sanitizer; the last level set for each pattern is in force after.
TEST_F(TraceLevelTest, ConcurrentChangesRegistrationsAndTracesAgree)
{
    ASSERT_TRUE(StartManager());
    constexpr int Threads = 4;
    constexpr int Rounds = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
    {
        // The thread number is captured by value because the loop goes on changing it; everything
        // else outlives the threads, which are joined below.
        threads.emplace_back(
            [&, t]
            {
                const std::string module = "M" + std::to_string(t);
                for (int i = 0; i < Rounds; ++i)
                {
                    Register(module + "_S" + std::to_string(i));
                    // Even rounds set error and odd ones warning, so round 199, the last, leaves
                    // warning. Each thread has a pattern of its own, which makes that outcome
                    // independent of scheduling.
                    ASSERT_TRUE(SetTraceLevel(Named(module + "_*"),
                                              i % 2 == 0 ? PELM_LOG_ERROR : PELM_LOG_WARNING));
                    // Half the round number names a sub-module this thread has already registered,
                    // and its pattern has been in force since round 0. Both levels exclude info,
                    // so a single written line would mean a level was briefly lost while being
                    // replaced.
                    Trace(Named(module + " S" + std::to_string(i / 2)), PELM_LOG_INFO, "dropped");
                }
            });
    }
    for (std::thread &thread : threads)
    {
        thread.join();
    }

    EXPECT_THAT(DefaultLines(), IsEmpty());
    for (int t = 0; t < Threads; ++t)
    {
        // S0 was registered before its thread set any level, so it must have followed all the
        // later changes.
        EXPECT_EQ(GetTraceLevel(Named("M" + std::to_string(t) + "_S0")), PELM_LOG_WARNING);
    }
}

} // namespace
} // namespace norv::testing

// The hold-back queue: its bound, the order and form of a replay, and how it
// survives failed lookups and a manager that stops being initialised.
#include "EntryPoints.h"
#include "KitTest.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace norv::testing
{
namespace
{

using namespace std::string_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The bound counts the kit's own "has not inited" message too, so a kit built before the manager
// is initialised has room for 999 others.
constexpr std::size_t MaxHeld = 1000;

// Sends text through the entry point without naming a file module, and
// gives the text the manager is to receive for it.
std::string Send(const EntryPoint &entryPoint, CDebugKit &kit, const std::string &text)
{
    entryPoint.send(kit, text, std::string());
    return TextReceived(entryPoint, text);
}

using QueueBound = KitTestWithParam<EntryPoint>;

TEST_P(QueueBound, HoldsTheNotInitedMessageAnd999MoreThenDropsWithoutACall)
{
    CDebugKit kit(ModuleName, SubModuleName, "");
    std::vector<std::string> expected{NotInitedMessage(SubModuleKey)};
    for (const std::string &text : Numbered("held ", MaxHeld - 1))
    {
        expected.push_back(Send(GetParam(), kit, text));
    }
    for (const std::string &text : Numbered("dropped ", 3))
    {
        // Cleared in each round so that every dropped message is checked by itself. IsInit is also
        // the sole call for a held message, so only the replay below shows that these texts were
        // dropped: it gives the kit's own message, 999 held texts and "current".
        Manager().ClearCalls();
        Send(GetParam(), kit, text);
        EXPECT_THAT(Manager().Sequence(), ElementsAreArray(ThroughInstance({Call::IsInit})));
    }
    OpenManager();

    kit.RunLog("current", 3, ""s);

    expected.push_back("current");
    EXPECT_THAT(DeliveredTexts(), ElementsAreArray(expected));
}

TEST_P(QueueBound, HoldsAFull1000AgainAfterAReplay)
{
    Manager().SetInit(true);
    // Built while the manager is initialised, the kit holds no message of its own, so all 1000
    // places are left for the test's texts.
    CDebugKit kit(ModuleName, SubModuleName, "");
    Manager().SetInit(false);
    for (const std::string &text : Numbered("first ", MaxHeld))
    {
        Send(GetParam(), kit, text);
    }
    Manager().SetInit(true);
    kit.RunLog("replaying", 3, ""s);
    // The 1000 held texts and "replaying". The second round then shows that the places are free
    // again: another 1000 texts are held and the next one is dropped.
    ASSERT_EQ(Manager().Deliveries().size(), MaxHeld + 1);

    Manager().SetInit(false);
    std::vector<std::string> expected;
    for (const std::string &text : Numbered("again ", MaxHeld))
    {
        expected.push_back(Send(GetParam(), kit, text));
    }
    Send(GetParam(), kit, "dropped");
    Manager().SetInit(true);
    // Without this the deliveries of the first replay would still be in the list compared below.
    Manager().ClearCalls();
    kit.RunLog("current", 3, ""s);

    expected.push_back("current");
    EXPECT_THAT(DeliveredTexts(), ElementsAreArray(expected));
}

INSTANTIATE_TEST_SUITE_P(Kit, QueueBound, ::testing::ValuesIn(EntryPoints), RowName());

// The dispatch that replays, the level of its own message and the runLogFlag
// that every delivery of it carries.
struct ReplayCase
{
    const char *name;
    void (*send)(CDebugKit &kit);
    PelmLogLevel level;
    bool runLogFlag;
};

const ReplayCase ReplayCases[] = {
    {"StringRunLog", [](CDebugKit &kit) { kit.RunLog("current", 3, "Replaying"s); }, PELM_LOG_INFO,
     true},
    {"PrintfRunLogWithFileModule",
     [](CDebugKit &kit) { kit.RunLog("Replaying", 2, "%s", "current"); }, PELM_LOG_WARNING, true},
    {"Error", [](CDebugKit &kit) { kit.Error("current", "Replaying"); }, PELM_LOG_ERROR, false},
    {"Info", [](CDebugKit &kit) { kit.Info("current", "Replaying"); }, PELM_LOG_INFO, false},
};

using Replay = KitTestWithParam<ReplayCase>;

TEST_P(Replay, DeliversOldestFirstWithOwnLevelAndFileModuleThenTheCurrentMessage)
{
    CDebugKit kit(ModuleName, SubModuleName, "KitDefault");
    kit.Error("error", "");
    kit.RunLog("warning", 2, "WarningFile"s);
    // A single space is not an empty file module: it is passed on as it is, whereas the empty one
    // of "error" gives way to KitDefault.
    kit.Info("info", " ");
    kit.RunLog(3, "formatted %d", 7);
    OpenManager();

    GetParam().send(kit);

    const std::vector<ManagerCall> deliveries = Manager().Deliveries();
    // The kit's own message, four held records and "current". The assertion also keeps the loop
    // below within expected, which has six entries.
    ASSERT_EQ(deliveries.size(), 6U);
    const struct
    {
        std::string text;
        PelmLogLevel level;
        std::string fileModule;
    } expected[] = {
        {NotInitedMessage(SubModuleKey), PELM_LOG_INFO, "KitDefault"},
        {"error", PELM_LOG_ERROR, "KitDefault"},
        {"warning", PELM_LOG_WARNING, "WarningFile"},
        {"info", PELM_LOG_INFO, " "},
        {"formatted 7", PELM_LOG_INFO, "KitDefault"},
        {"current", GetParam().level, "Replaying"},
    };
    for (std::size_t i = 0; i < deliveries.size(); ++i)
    {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(deliveries[i].call, Call::AppTrace);
        EXPECT_EQ(deliveries[i].text, expected[i].text);
        EXPECT_EQ(deliveries[i].level, expected[i].level);
        EXPECT_EQ(deliveries[i].fileModule, expected[i].fileModule);
        EXPECT_EQ(deliveries[i].traceName, TraceName);
        // Unlike level and file module, the flag is not a record's own: "error" was held through
        // Error, yet it is delivered with true when a RunLog call replays it.
        EXPECT_EQ(deliveries[i].runLogFlag, GetParam().runLogFlag);
    }
}

INSTANTIATE_TEST_SUITE_P(Kit, Replay, ::testing::ValuesIn(ReplayCases), RowName());

using KitHoldBack = KitTest;

TEST_F(KitHoldBack, FailedLookupsLeaveTheQueueForALaterDispatch)
{
    CDebugKit kit(ModuleName, SubModuleName, "");
    kit.RunLog("held", 3, ""s);
    Manager().SetInit(true);
    // The key stays unknown even after registration, so both dispatches below drop their own
    // message and leave the two held records alone.
    Manager().SetRegistrationMakesKnown(false);

    kit.RunLog("dropped 1", 3, ""s);
    kit.RunLog("dropped 2", 3, ""s);
    EXPECT_THAT(Manager().Deliveries(), IsEmpty());

    Manager().SetKnown(SubModuleKey, true);
    Manager().ClearCalls();
    kit.RunLog("current", 3, ""s);
    EXPECT_THAT(DeliveredTexts(), ElementsAre(NotInitedMessage(SubModuleKey), "held", "current"));
}

TEST_F(KitHoldBack, ResumesWhenTheManagerIsNoLongerInitialisedAfterAReplay)
{
    CDebugKit kit(ModuleName, SubModuleName, "");
    OpenManager();
    kit.RunLog("replaying", 3, ""s);
    // The kit's own message and "replaying"; the queue is empty from here on.
    ASSERT_EQ(Manager().Deliveries().size(), 2U);

    Manager().SetInit(false);
    Manager().ClearCalls();
    kit.Warn("later 1", "");
    kit.RunLog(3, "later %d", 2);
    // One IsInit for each message: both are held, and the closed manager is asked nothing else.
    // The kit does not hold a second "has not inited" message, as the final replay starts with
    // "later 1".
    EXPECT_THAT(Manager().Sequence(),
                ElementsAreArray(ThroughInstance({Call::IsInit, Call::IsInit})));

    Manager().SetInit(true);
    Manager().ClearCalls();
    kit.RunLog("current", 3, ""s);
    EXPECT_THAT(DeliveredTexts(), ElementsAre("later 1", "later 2", "current"));
}

TEST_F(KitHoldBack, EachRecordIsReplayedOnce)
{
    CDebugKit kit(ModuleName, SubModuleName, "");
    OpenManager();
    kit.RunLog("first", 3, ""s);
    // Clears what the first dispatch delivered, the kit's own message and "first"; neither may
    // come again.
    Manager().ClearCalls();

    kit.RunLog("second", 3, ""s);

    EXPECT_THAT(DeliveredTexts(), ElementsAre("second"));
}

} // namespace
} // namespace norv::testing

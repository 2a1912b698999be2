// Construction, registration, destruction and the name accessors, as the
// manager sees them.
#include "KitTest.h"

#include <gmock/gmock.h>

#include <memory>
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

// Manager state at construction, the calls the constructor makes, and the
// calls of the first dispatch that finds the manager initialised afterwards:
// how many lookups it makes shows whether the kit registered itself.
struct ConstructionCase
{
    const char *name;
    bool initialised;
    bool known;
    std::vector<Call> constructorCalls;
    // Recorded after the manager is set initialised, whatever the row's state at construction.
    std::vector<Call> laterDispatchCalls;
};

// A kit that registered the key itself makes one lookup in a later dispatch. One that found the
// key known makes two, the first to check registration and the second to deliver. The first row's
// constructor asks IsInit twice: once for itself and once in dispatching its "has not inited"
// message, which is then held.
const ConstructionCase ConstructionCases[] = {
    {"NotInitialised", false, false, ThroughInstance({Call::IsInit, Call::IsInit}),
     // Registers now, then replays the held "has not inited" message.
     ThroughInstance({Call::IsInit, Call::GetSubModuleInfo, Call::RegSubModuleInfo,
                      Call::GetSubModuleInfo, Call::Trace, Call::Trace})},
    {"InitialisedKnown", true, true, ThroughInstance({Call::IsInit, Call::GetSubModuleInfo}),
     ThroughInstance({Call::IsInit, Call::GetSubModuleInfo, Call::GetSubModuleInfo, Call::Trace})},
    {"InitialisedUnknown", true, false,
     ThroughInstance({Call::IsInit, Call::GetSubModuleInfo, Call::RegSubModuleInfo}),
     ThroughInstance({Call::IsInit, Call::GetSubModuleInfo, Call::Trace})},
};

using ConstructionSituation = KitTestWithParam<ConstructionCase>;

TEST_P(ConstructionSituation, MakesTheCallsOfItsSituationInOrder)
{
    const ConstructionCase &row = GetParam();
    Manager().SetInit(row.initialised);
    Manager().SetKnown(SubModuleKey, row.known);

    const CDebugKit kit(ModuleName, SubModuleName, "");

    EXPECT_THAT(Manager().Sequence(), ElementsAreArray(row.constructorCalls));
    EXPECT_THAT(Manager().Deliveries(), IsEmpty());
}

TEST_P(ConstructionSituation, PassesTheKeyAndOneClearPairOfFlagSets)
{
    const ConstructionCase &row = GetParam();
    Manager().SetInit(row.initialised);
    Manager().SetKnown(SubModuleKey, row.known);

    const CDebugKit kit(ModuleName, SubModuleName, "");

    ExpectRegistrationStepsShareOneClearPairOfFlagSets(Manager().Calls(), row.constructorCalls,
                                                       SubModuleKey);
}

TEST_P(ConstructionSituation, LeavesTheKitRegisteredOrNotAsTheLaterLookupsShow)
{
    const ConstructionCase &row = GetParam();
    Manager().SetInit(row.initialised);
    Manager().SetKnown(SubModuleKey, row.known);
    CDebugKit kit(ModuleName, SubModuleName, "");
    // Initialised for every row, then the constructor's calls are cleared, so that only the calls
    // of the dispatch below are compared.
    Manager().SetInit(true);
    Manager().ClearCalls();

    // The s suffix makes the last argument a std::string, which selects the form taking text,
    // level and file module. A plain literal could instead be taken as the format of the printf
    // form that starts with a file module.
    kit.RunLog("later", 3, ""s);

    EXPECT_THAT(Manager().Sequence(), ElementsAreArray(row.laterDispatchCalls));
    // Only the last text is checked, because the NotInitialised row delivers its held message
    // first.
    EXPECT_EQ(DeliveredTexts().back(), "later");
}

INSTANTIATE_TEST_SUITE_P(Kit, ConstructionSituation, ::testing::ValuesIn(ConstructionCases),
                         RowName());

using KitConstruction = KitTest;

TEST_F(KitConstruction, BeforeInitialisationHoldsTheNotInitedMessageAsTheFirstRecord)
{
    CDebugKit kit(ModuleName, SubModuleName, "KitDefault");
    Manager().SetInit(true);
    Manager().ClearCalls();

    // Level 1 and another file module: the record keeps its own level 3 and
    // its empty file module, resolved to the kit's default at delivery.
    kit.RunLog("current", 1, "Explicit"s);

    const std::vector<ManagerCall> deliveries = Manager().Deliveries();
    ASSERT_EQ(deliveries.size(), 2U);
    // AppTrace is the call for a message with a file module; the record has one once its empty
    // name is resolved to KitDefault.
    EXPECT_EQ(deliveries[0].call, Call::AppTrace);
    EXPECT_EQ(deliveries[0].text, NotInitedMessage(SubModuleKey));
    EXPECT_EQ(deliveries[0].level, PELM_LOG_INFO);
    EXPECT_EQ(deliveries[0].fileModule, "KitDefault");
    EXPECT_EQ(deliveries[0].traceName, TraceName);
    EXPECT_EQ(deliveries[1].text, "current");
    EXPECT_EQ(deliveries[1].level, PELM_LOG_ERROR);
    EXPECT_EQ(deliveries[1].fileModule, "Explicit");
}

// With neither a file module nor a kit default, the held message goes through Trace. The replaying
// message's Explicit is not lent to it: that message alone goes through AppTrace.
TEST_F(KitConstruction, NotInitedMessageWithoutAKitDefaultGoesToTheDefaultDestination)
{
    CDebugKit kit(ModuleName, SubModuleName, "");
    OpenManager();

    kit.RunLog("current", 3, "Explicit"s);

    const std::vector<ManagerCall> deliveries = Manager().Deliveries();
    ASSERT_EQ(deliveries.size(), 2U);
    EXPECT_EQ(deliveries[0].call, Call::Trace);
    EXPECT_EQ(deliveries[0].text, NotInitedMessage(SubModuleKey));
    EXPECT_EQ(deliveries[1].call, Call::AppTrace);
}

// The replayed message carries the runLogFlag of the dispatch that replays it.
struct ReplayingEntry
{
    const char *name;
    void (*send)(CDebugKit &kit);
    bool runLogFlag;
};

const ReplayingEntry ReplayingEntries[] = {
    {"RunLog", [](CDebugKit &kit) { kit.RunLog("current", 3, ""s); }, true},
    {"Info", [](CDebugKit &kit) { kit.Info("current", ""); }, false},
};

using NotInitedReplay = KitTestWithParam<ReplayingEntry>;

// The constructor runs the same way in both rows, so a flag that differs between them can only
// come from the dispatch that replays the message, not from the record.
TEST_P(NotInitedReplay, CarriesTheRunLogFlagOfTheReplayingDispatch)
{
    CDebugKit kit(ModuleName, SubModuleName, "");
    OpenManager();

    GetParam().send(kit);

    const std::vector<ManagerCall> deliveries = Manager().Deliveries();
    ASSERT_EQ(deliveries.size(), 2U);
    EXPECT_EQ(deliveries[0].text, NotInitedMessage(SubModuleKey));
    EXPECT_EQ(deliveries[0].runLogFlag, GetParam().runLogFlag);
    EXPECT_EQ(deliveries[1].runLogFlag, GetParam().runLogFlag);
}

INSTANTIATE_TEST_SUITE_P(Kit, NotInitedReplay, ::testing::ValuesIn(ReplayingEntries), RowName());

TEST_F(KitConstruction, InitialisedBetweenItsTestAndTheDispatchesDeliversTheMessageAtOnce)
{
    // The constructor's IsInit says no, its message's dispatch says yes.
    Manager().QueueIsInitAnswers({false, true});

    CDebugKit kit(ModuleName, SubModuleName, "");

    // The second IsInit says yes, so the message's dispatch goes on to look up the key, register
    // it, look it up again and trace, all still inside the constructor.
    EXPECT_THAT(Manager().Sequence(),
                ElementsAreArray(ThroughInstance({Call::IsInit, Call::IsInit,
                                                  Call::GetSubModuleInfo, Call::RegSubModuleInfo,
                                                  Call::GetSubModuleInfo, Call::Trace})));
    EXPECT_THAT(DeliveredTexts(), ElementsAre(NotInitedMessage(SubModuleKey)));

    // Nothing was held back.
    Manager().SetInit(true);
    // Cleared so that a held copy of the message would show: it would be replayed ahead of "next".
    Manager().ClearCalls();
    kit.RunLog("next", 3, ""s);
    EXPECT_THAT(DeliveredTexts(), ElementsAre("next"));
}

TEST_F(KitConstruction, NotInitedMessageForAnOverlongKeyIsCutTo1023Characters)
{
    // 1100 characters and "_Sub" give a key of 1104, longer than the limit by itself, so the cut
    // falls ahead of the key's end whatever text stands around it.
    const std::string longModule(1100, 'm');
    CDebugKit kit(longModule, SubModuleName, "");
    Manager().SetInit(true);
    Manager().ClearCalls();

    kit.RunLog("current", 3, ""s);

    const std::vector<ManagerCall> deliveries = Manager().Deliveries();
    ASSERT_EQ(deliveries.size(), 2U);
    EXPECT_EQ(deliveries[0].text, NotInitedMessage(longModule + "_Sub").substr(0, 1023));
}

// The kit counts itself registered once it has made the call, not once the key is known. It
// therefore does not register again, and a dispatch whose lookup fails drops its message instead
// of holding it.
TEST_F(KitConstruction, RegistrationThatLeavesTheKeyUnknownStillCountsAsTheKitsOwn)
{
    Manager().SetInit(true);
    // RegSubModuleInfo will still be called, but the key stays unknown afterwards, so later
    // lookups fail.
    Manager().SetRegistrationMakesKnown(false);
    CDebugKit kit(ModuleName, SubModuleName, "");
    ASSERT_THAT(Manager().Sequence(),
                ElementsAreArray(ThroughInstance(
                    {Call::IsInit, Call::GetSubModuleInfo, Call::RegSubModuleInfo})));

    // One lookup each, no second registration, the messages dropped.
    for (const std::string dropped : {"dropped 1", "dropped 2"})
    {
        Manager().ClearCalls();
        kit.RunLog(dropped, 3, ""s);
        EXPECT_THAT(Manager().Sequence(),
                    ElementsAreArray(ThroughInstance({Call::IsInit, Call::GetSubModuleInfo})));
    }

    // Once the key is made known from elsewhere, the single lookup succeeds and the kit delivers
    // without registering again. The two earlier messages do not come back, which shows that they
    // were not held.
    Manager().SetKnown(SubModuleKey, true);
    Manager().ClearCalls();
    kit.RunLog("delivered", 3, ""s);
    EXPECT_THAT(Manager().Sequence(), ElementsAreArray(ThroughInstance(
                                          {Call::IsInit, Call::GetSubModuleInfo, Call::Trace})));
    EXPECT_THAT(DeliveredTexts(), ElementsAre("delivered"));
}

// Names, the key they give and the sender name of the traces.
struct NameCase
{
    const char *name;
    std::string module;
    std::string subModule;
    std::string key;
    std::string traceName;
};

// Names are joined as they stand, with no trimming or escaping. "a_b" with "c" and "a" with "b_c"
// both give the key "a_b_c", while their trace names "a_b c" and "a b_c" stay apart.
const NameCase NameCases[] = {
    {"BothEmpty", "", "", "_", " "},
    {"SubModuleEmpty", "Mod", "", "Mod_", "Mod "},
    {"ModuleEmpty", "", "Sub", "_Sub", " Sub"},
    {"SeparatorInModule", "a_b", "c", "a_b_c", "a_b c"},
    {"SeparatorInSubModule", "a", "b_c", "a_b_c", "a b_c"},
    {"BlanksKept", " M ", "S ", " M _S ", " M  S "},
};

using Names = KitTestWithParam<NameCase>;

TEST_P(Names, KeyJoinsTheNamesWithAnUnderscoreInLookupAndRegistration)
{
    Manager().SetInit(true);

    const CDebugKit kit(GetParam().module, GetParam().subModule, "");

    const std::vector<ManagerCall> calls = Manager().Calls();
    // Each step is preceded by a call to Instance, so IsInit, lookup and registration make six
    // entries: the lookup is at index 3 and the registration at index 5.
    ASSERT_EQ(calls.size(), 6U);
    EXPECT_EQ(calls[3].key, GetParam().key);
    EXPECT_EQ(calls[5].call, Call::RegSubModuleInfo);
    EXPECT_EQ(calls[5].key, GetParam().key);
}

TEST_P(Names, KeyFillsTheNotInitedMessage)
{
    CDebugKit kit(GetParam().module, GetParam().subModule, "");
    Manager().SetInit(true);

    kit.RunLog("current", 3, ""s);

    EXPECT_EQ(DeliveredTexts().front(), NotInitedMessage(GetParam().key));
}

TEST_P(Names, TraceNameJoinsTheNamesWithABlank)
{
    Manager().SetInit(true);
    CDebugKit kit(GetParam().module, GetParam().subModule, "");

    // One message without a file module and one with: they reach the manager through different
    // calls, and both must carry the same sender name.
    kit.RunLog("text", 3, ""s);
    kit.Error("text", "File");

    const std::vector<ManagerCall> deliveries = Manager().Deliveries();
    ASSERT_EQ(deliveries.size(), 2U);
    EXPECT_EQ(deliveries[0].traceName, GetParam().traceName);
    EXPECT_EQ(deliveries[1].traceName, GetParam().traceName);
}

TEST_P(Names, AccessorsReturnTheNamesUnchangedWithoutCallingTheManager)
{
    const CDebugKit kit(GetParam().module, GetParam().subModule, "File");
    // Drops the constructor's calls, so that an accessor that asked the manager would show.
    Manager().ClearCalls();

    EXPECT_EQ(kit.GetModuleName(), GetParam().module);
    EXPECT_EQ(kit.GetSubModuleName(), GetParam().subModule);
    EXPECT_THAT(Manager().Calls(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Kit, Names, ::testing::ValuesIn(NameCases), RowName());

TEST_F(KitConstruction, AccessorsKeepBytesThatAreNotPrintable)
{
    // The explicit length 4 keeps the zero byte and what follows it; from the bare literal the
    // string would end after "M".
    const std::string module("M\0d\xff", 4);
    const std::string subModule("\tS\n", 3);

    const CDebugKit kit(module, subModule, "");

    EXPECT_EQ(kit.GetModuleName(), module);
    EXPECT_EQ(kit.GetSubModuleName(), subModule);
}

// Pairs of names that share one key: the first kit registers it, the second
// finds it known.
struct SharedKeyCase
{
    const char *name;
    std::string firstModule;
    std::string firstSubModule;
    std::string secondModule;
    std::string secondSubModule;
};

const SharedKeyCase SharedKeyCases[] = {
    {"SameNames", "Mod", "Sub", "Mod", "Sub"},
    {"SeparatorMoved", "a_b", "c", "a", "b_c"},
};

using SharedKey = KitTestWithParam<SharedKeyCase>;

TEST_P(SharedKey, SecondKitFindsTheKeyKnownAndNeverRegisters)
{
    const SharedKeyCase &row = GetParam();
    Manager().SetInit(true);
    CDebugKit first(row.firstModule, row.firstSubModule, "");
    Manager().ClearCalls();

    CDebugKit second(row.secondModule, row.secondSubModule, "");
    EXPECT_THAT(Manager().Sequence(),
                ElementsAreArray(ThroughInstance({Call::IsInit, Call::GetSubModuleInfo})));

    // The first kit registered itself and looks up once; the second keeps
    // making the registration re-check's lookup too.
    Manager().ClearCalls();
    first.RunLog("first", 3, ""s);
    EXPECT_THAT(Manager().Sequence(), ElementsAreArray(ThroughInstance(
                                          {Call::IsInit, Call::GetSubModuleInfo, Call::Trace})));
    // Two rounds, because the extra lookup could otherwise be a one-time check. "second 2" makes
    // it again, so finding the key known does not mark this kit as registered.
    for (const std::string text : {"second 1", "second 2"})
    {
        Manager().ClearCalls();
        second.RunLog(text, 3, ""s);
        EXPECT_THAT(Manager().Sequence(),
                    ElementsAreArray(ThroughInstance({Call::IsInit, Call::GetSubModuleInfo,
                                                      Call::GetSubModuleInfo, Call::Trace})));
    }
}

INSTANTIATE_TEST_SUITE_P(Kit, SharedKey, ::testing::ValuesIn(SharedKeyCases), RowName());

using KitDestruction = KitTest;

TEST_F(KitDestruction, DiscardsHeldRecordsWithoutCallingTheManager)
{
    auto kit = std::make_unique<CDebugKit>(ModuleName, SubModuleName, "");
    // Joins the "has not inited" message, so two records are held when the kit is destroyed.
    kit->RunLog("held", 3, ""s);
    Manager().SetInit(true);
    Manager().ClearCalls();

    kit.reset();
    EXPECT_THAT(Manager().Calls(), IsEmpty());

    // A new kit with the same names has nothing of the old one's to replay.
    CDebugKit next(ModuleName, SubModuleName, "");
    // The new kit was built with the manager initialised and holds nothing itself; a record that
    // outlived the old kit would be delivered ahead of "next".
    next.RunLog("next", 3, ""s);
    EXPECT_THAT(DeliveredTexts(), ElementsAre("next"));
}

TEST_F(KitDestruction, UnregistersNothing)
{
    Manager().SetInit(true);
    auto kit = std::make_unique<CDebugKit>(ModuleName, SubModuleName, "");
    // Makes sure the first kit did register; otherwise there would be nothing for its destructor
    // to undo.
    ASSERT_EQ(Manager().Sequence().back(), Call::RegSubModuleInfo);
    Manager().ClearCalls();

    kit.reset();
    EXPECT_THAT(Manager().Calls(), IsEmpty());

    // The key outlives the kit that registered it: the next kit finds it known and makes no
    // RegSubModuleInfo call.
    const CDebugKit next(ModuleName, SubModuleName, "");
    EXPECT_THAT(Manager().Sequence(),
                ElementsAreArray(ThroughInstance({Call::IsInit, Call::GetSubModuleInfo})));
}

} // namespace
} // namespace norv::testing

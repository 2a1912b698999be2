// One dispatch as the manager sees it: the calls of each situation, the flag
// sets, the level mapping and the choice of destination.
#include "DestinationCases.h"
#include "KitTest.h"
#include "LevelCodeCases.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace norv::testing
{
namespace
{

using namespace std::string_literals;
using ::testing::ElementsAreArray;

// Whether the manager is initialised when this runs decides how the kit starts. If it is, the kit
// registers itself unless its key is already known, and its queue is empty; if not, the kit's
// first held record is its own "has not inited" message. The rows below therefore depend on what
// they set before and after this call. The empty default file module sends a message that names
// none through Trace.
std::unique_ptr<CDebugKit> MakeKit()
{
    return std::make_unique<CDebugKit>(ModuleName, SubModuleName, "");
}

// A kit, prepared into one situation, dispatches "current" at level 3; then
// an open manager lets a probe dispatch replay the heldAfter records that
// this left held, "current" among them when currentHeld.
struct DispatchCase
{
    const char *name;
    std::unique_ptr<CDebugKit> (*prepare)(RecordingDebugMgr &manager);
    std::vector<Call> calls;
    std::vector<std::string> delivered;
    std::size_t heldAfter;
    bool currentHeld;
};

// The number of lookups a row expects follows from how the kit started. A kit that registered
// itself looks its key up once per dispatch; one that did not looks it up first to decide whether
// to register, and again before it delivers. When the last lookup says unknown, "current" is
// dropped and the queue stays as it was.
const DispatchCase DispatchCases[] = {
    {"NotInitialisedFewerThan1000Held",
     [](RecordingDebugMgr &) { return MakeKit(); },
     ThroughInstance({Call::IsInit}),
     {},
     2,
     true},
    {"NotInitialised1000Held",
     [](RecordingDebugMgr &)
     {
         auto kit = MakeKit();
         // The kit's own message already takes one place, so 999 more fill the queue to 1000 and
         // "current" finds no room.
         for (int i = 0; i < 999; ++i)
         {
             kit->RunLog("held", 3, ""s);
         }
         return kit;
     },
     ThroughInstance({Call::IsInit}),
     {},
     1000,
     false},
    {"SelfRegisteredEmptyQueue",
     [](RecordingDebugMgr &manager)
     {
         manager.SetInit(true);
         return MakeKit();
     },
     ThroughInstance({Call::IsInit, Call::GetSubModuleInfo, Call::Trace}),
     {"current"},
     0,
     false},
    {"SelfRegisteredWithHeldRecord",
     [](RecordingDebugMgr &manager)
     {
         manager.SetInit(true);
         auto kit = MakeKit();
         // Closing the manager after the kit has registered puts a single record in the queue,
         // without the "has not inited" message. The dispatch still needs just one lookup, then
         // two Trace calls, one for "held" and one for "current".
         manager.SetInit(false);
         kit->RunLog("held", 3, ""s);
         manager.SetInit(true);
         return kit;
     },
     ThroughInstance({Call::IsInit, Call::GetSubModuleInfo, Call::Trace, Call::Trace}),
     {"held", "current"},
     0,
     false},
    {"NotSelfRegisteredKnown",
     [](RecordingDebugMgr &manager)
     {
         manager.SetInit(true);
         // With its key known before construction the kit does not register, and so does not count
         // as self-registered; this is why the row expects a second lookup.
         manager.SetKnown(SubModuleKey, true);
         return MakeKit();
     },
     ThroughInstance({Call::IsInit, Call::GetSubModuleInfo, Call::GetSubModuleInfo, Call::Trace}),
     {"current"},
     0,
     false},
    {"NotSelfRegisteredUnknownRegistrationMakesKnown",
     [](RecordingDebugMgr &manager)
     {
         auto kit = MakeKit();
         manager.SetInit(true);
         return kit;
     },
     ThroughInstance({Call::IsInit, Call::GetSubModuleInfo, Call::RegSubModuleInfo,
                      Call::GetSubModuleInfo, Call::Trace, Call::Trace}),
     {NotInitedMessage(SubModuleKey), "current"},
     0,
     false},
    {"RegistrationLeavesUnknownDrops",
     [](RecordingDebugMgr &manager)
     {
         auto kit = MakeKit();
         manager.SetInit(true);
         // Registration is called but the key stays unknown, so the second lookup fails too. The
         // one record left is the kit's own message; "current" is lost, not held.
         manager.SetRegistrationMakesKnown(false);
         return kit;
     },
     ThroughInstance(
         {Call::IsInit, Call::GetSubModuleInfo, Call::RegSubModuleInfo, Call::GetSubModuleInfo}),
     {},
     1,
     false},
    {"SelfRegisteredLookupFalseDrops",
     [](RecordingDebugMgr &manager)
     {
         manager.SetInit(true);
         // Set before the kit is built, so that the kit registers itself and yet stays unknown. It
         // does not try to register again: one failed lookup ends the dispatch and leaves "held"
         // in the queue.
         manager.SetRegistrationMakesKnown(false);
         auto kit = MakeKit();
         manager.SetInit(false);
         kit->RunLog("held", 3, ""s);
         manager.SetInit(true);
         return kit;
     },
     ThroughInstance({Call::IsInit, Call::GetSubModuleInfo}),
     {},
     1,
     false},
    {"KnownAtRecheckButNotAtLastLookupDrops",
     [](RecordingDebugMgr &manager)
     {
         manager.SetInit(true);
         manager.SetKnown(SubModuleKey, true);
         auto kit = MakeKit();
         manager.SetInit(false);
         kit->RunLog("held", 3, ""s);
         manager.SetInit(true);
         // Queued last, after construction, so that the two lookups of the dispatch take these
         // answers: true spares the registration, false at the second lookup drops the message.
         manager.QueueLookupAnswers({true, false});
         return kit;
     },
     ThroughInstance({Call::IsInit, Call::GetSubModuleInfo, Call::GetSubModuleInfo}),
     {},
     1,
     false},
};

class DispatchSituation : public KitTestWithParam<DispatchCase>
{
protected:
    // Google Test calls just this override, so the base set-up has to be called by hand, and
    // before prepare uses the manager. ClearCalls stands between preparation and dispatch so that
    // what is recorded belongs to the dispatch of "current" alone.
    void SetUp() override
    {
        KitTestWithParam<DispatchCase>::SetUp();
        kit = GetParam().prepare(Manager());
        Manager().ClearCalls();
        kit->RunLog("current", 3, ""s);
    }

    std::unique_ptr<CDebugKit> kit;
};

TEST_P(DispatchSituation, MakesTheCallsOfItsSituationInOrder)
{
    EXPECT_THAT(Manager().Sequence(), ElementsAreArray(GetParam().calls));
    EXPECT_THAT(DeliveredTexts(), ElementsAreArray(GetParam().delivered));
}

TEST_P(DispatchSituation, PassesTheKeyAndOneClearPairOfFlagSets)
{
    ExpectRegistrationStepsShareOneClearPairOfFlagSets(Manager().Calls(), GetParam().calls,
                                                       SubModuleKey);
}

TEST_P(DispatchSituation, LeavesTheQueueAsItsSituationSays)
{
    OpenManager();

    kit->RunLog("probe", 3, ""s);

    const std::vector<std::string> texts = DeliveredTexts();
    // Only deliveries since OpenManager may count here: in a row that delivered "current" in
    // SetUp, heldAfter is 0 and the probe has to be the sole text.
    ASSERT_EQ(texts.size(), GetParam().heldAfter + 1);
    EXPECT_EQ(texts.back(), "probe");
    // A dropped message is never held, a delivered one not held again.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "current"), GetParam().currentHeld ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Kit, DispatchSituation, ::testing::ValuesIn(DispatchCases), RowName());

const RunLogForm RunLogForms[] = {RunLogForm::String, RunLogForm::Printf,
                                  RunLogForm::PrintfWithFileModule};

using LevelMapping = KitTestWithParam<std::tuple<LevelCodeCase, RunLogForm>>;

TEST_P(LevelMapping, DeliveredAtOnce)
{
    const auto &[row, form] = GetParam();
    Manager().SetInit(true);
    CDebugKit kit(ModuleName, SubModuleName, "");

    SendThrough(kit, form, row.code, "text", "");

    const std::vector<ManagerCall> deliveries = Manager().Deliveries();
    ASSERT_EQ(deliveries.size(), 1U);
    EXPECT_EQ(deliveries[0].level, row.level);
}

TEST_P(LevelMapping, HeldBackAndReplayedByAnotherLevel)
{
    const auto &[row, form] = GetParam();
    CDebugKit kit(ModuleName, SubModuleName, "");
    SendThrough(kit, form, row.code, "text", "");
    OpenManager();

    kit.RunLog("current", 2, ""s);

    const std::vector<ManagerCall> deliveries = Manager().Deliveries();
    // The kit's own message, the held "text" and "current", in that order. Level 2 of the
    // replaying call applies to its own message only, while the held one keeps the level it was
    // sent with.
    ASSERT_EQ(deliveries.size(), 3U);
    EXPECT_EQ(deliveries[1].text, "text");
    EXPECT_EQ(deliveries[1].level, row.level);
    EXPECT_EQ(deliveries[2].level, PELM_LOG_WARNING);
}

INSTANTIATE_TEST_SUITE_P(Kit, LevelMapping,
                         ::testing::Combine(::testing::ValuesIn(LevelCodeCases),
                                            ::testing::ValuesIn(RunLogForms)),
                         [](const auto &generated)
                         {
                             return std::string(std::get<0>(generated.param).name) + "_" +
                                    FormName(std::get<1>(generated.param));
                         });

// The printf form without a file module serves the rows that name none.
std::vector<DestinationCase> CasesNamingNoFileModule()
{
    std::vector<DestinationCase> rows;
    std::copy_if(std::begin(DestinationCases), std::end(DestinationCases), std::back_inserter(rows),
                 [](const DestinationCase &row) { return row.fileModule.empty(); });
    return rows;
}

void ExpectDeliveredTo(const ManagerCall &delivery, const DestinationCase &row)
{
    EXPECT_EQ(delivery.call, row.call);
    EXPECT_EQ(delivery.fileModule, row.destination);
    EXPECT_EQ(delivery.traceName, TraceName);
    EXPECT_EQ(delivery.level, PELM_LOG_WARNING);
    EXPECT_EQ(delivery.text, "text");
    EXPECT_TRUE(delivery.asnDataNull);
    EXPECT_FALSE(delivery.asnDecode);
    // The flag follows the dispatch that delivers, so for a replayed record it comes from the
    // replaying call. That is a RunLog call too, which makes true right in both tests.
    EXPECT_TRUE(delivery.runLogFlag);
}

class Destination : public KitTestWithParam<std::tuple<DestinationCase, RunLogForm>>
{
protected:
    const DestinationCase &Row() const { return std::get<0>(GetParam()); }
    RunLogForm Form() const { return std::get<1>(GetParam()); }
};

TEST_P(Destination, DeliveredAtOnceWithEveryArgument)
{
    Manager().SetInit(true);
    CDebugKit kit(ModuleName, SubModuleName, Row().kitDefault);

    SendThrough(kit, Form(), 2, "text", Row().fileModule);

    const std::vector<ManagerCall> deliveries = Manager().Deliveries();
    ASSERT_EQ(deliveries.size(), 1U);
    ExpectDeliveredTo(deliveries[0], Row());
}

TEST_P(Destination, ReplayedRecordResolvesItsOwnFileModule)
{
    CDebugKit kit(ModuleName, SubModuleName, Row().kitDefault);
    SendThrough(kit, Form(), 2, "text", Row().fileModule);
    OpenManager();

    // The replaying dispatch names a destination of its own.
    kit.RunLog("current", 3, "Replaying"s);

    const std::vector<ManagerCall> deliveries = Manager().Deliveries();
    // Index 0 is the kit's own message, so the record under test is at 1. Had it taken the file
    // module of the replaying call, "Replaying" would show up there.
    ASSERT_EQ(deliveries.size(), 3U);
    ExpectDeliveredTo(deliveries[1], Row());
    EXPECT_EQ(deliveries[2].call, Call::AppTrace);
    EXPECT_EQ(deliveries[2].fileModule, "Replaying");
}

auto DestinationTestName = [](const auto &generated)
{
    return std::string(std::get<0>(generated.param).name) + "_" +
           FormName(std::get<1>(generated.param));
};

INSTANTIATE_TEST_SUITE_P(Kit, Destination,
                         ::testing::Combine(::testing::ValuesIn(DestinationCases),
                                            ::testing::Values(RunLogForm::String,
                                                              RunLogForm::PrintfWithFileModule)),
                         DestinationTestName);

// A second instantiation, under a prefix of its own as Google Test requires, because
// RunLogForm::Printf cannot carry a file module. ValuesIn copies the rows, so the temporary vector
// may go.
INSTANTIATE_TEST_SUITE_P(KitPrintf, Destination,
                         ::testing::Combine(::testing::ValuesIn(CasesNamingNoFileModule()),
                                            ::testing::Values(RunLogForm::Printf)),
                         DestinationTestName);

} // namespace
} // namespace norv::testing

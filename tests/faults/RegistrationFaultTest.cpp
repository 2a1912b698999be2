// A registration that does not take and a lookup that keeps failing: the
// messages meanwhile are dropped, the held records wait, the lock stays free,
// and the first successful lookup replays everything held.
#include "DeliveredTexts.h"
#include "KitLockProbe.h"
#include "NotInitedMessage.h"
#include "RecordingDebugMgr.h"
#include "RecordingManagerTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <norv/DebugKit.h>

#include <string>
#include <vector>

namespace norv::testing
{
namespace
{

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

const std::string Key = "Faults_Registration";
// Built from Key, so it must stay below it: objects at namespace scope in one file are initialised
// in order of definition.
const std::string NotInited = NotInitedMessage(Key);

class RegistrationFault : public RecordingManagerTest
{
protected:
    RecordingDebugMgr &manager = RecordingDebugMgr::Get();

    // Call this only while the manager is not initialised, or the messages are not held. The
    // returned list is what the queue must contain, oldest first: {NotInited} grows to four texts,
    // an empty list to three.
    std::vector<std::string> Hold(CDebugKit &kit, std::vector<std::string> held)
    {
        for (const char *text : {"held 1", "held 2", "held 3"})
        {
            kit.Info(text, std::string());
            held.push_back(text);
        }
        return held;
    }

    // The manager knows the key at last: the next message replays what is
    // held and then goes itself.
    void ExpectReplayOnceKnown(CDebugKit &kit, std::vector<std::string> held)
    {
        manager.SetKnown(Key, true);
        // Clears what earlier steps recorded, so the texts compared below come from this one
        // message.
        manager.ClearCalls();
        kit.Info("next", std::string());
        held.push_back("next");
        // Checks count and order together: four held texts must give exactly five deliveries, with
        // "next" last.
        EXPECT_THAT(DeliveredTexts(), ElementsAreArray(held));
    }
};

TEST_F(RegistrationFault, FailedRegistrationAtFirstDispatchIsNotRetried)
{
    CDebugKit kit("Faults", "Registration", std::string());
    // The kit was built before the manager was initialised, so its own not-inited text already
    // heads the queue.
    const std::vector<std::string> held = Hold(kit, {NotInited});
    // Must come before the next message, which is the one that triggers the registration.
    manager.SetRegistrationMakesKnown(false);
    manager.SetInit(true);

    manager.ClearCalls();
    kit.Info("dropped 1", std::string());
    // Lookup, registration, then a second lookup that still fails, so the sequence ends without a
    // Trace or AppTrace.
    EXPECT_THAT(manager.Sequence(),
                ElementsAre(Call::Instance, Call::IsInit, Call::Instance, Call::GetSubModuleInfo,
                            Call::Instance, Call::RegSubModuleInfo, Call::Instance,
                            Call::GetSubModuleInfo));
    EXPECT_TRUE(LockIsFree(kit));

    manager.ClearCalls();
    kit.RunLog(1, "%s", "dropped 2");
    // One lookup and no RegSubModuleInfo: an attempted registration counts as done even though the
    // key stayed unknown.
    EXPECT_THAT(manager.Sequence(),
                ElementsAre(Call::Instance, Call::IsInit, Call::Instance, Call::GetSubModuleInfo));
    EXPECT_TRUE(LockIsFree(kit));

    ExpectReplayOnceKnown(kit, held);
}

TEST_F(RegistrationFault, FailedRegistrationInTheConstructorIsNotRetried)
{
    // Both settings must precede the kit, because its constructor registers at once when the
    // manager is initialised.
    manager.SetInit(true);
    manager.SetRegistrationMakesKnown(false);
    CDebugKit kit("Faults", "Registration", std::string());

    manager.ClearCalls();
    kit.Error("dropped", std::string());
    EXPECT_THAT(manager.Sequence(),
                ElementsAre(Call::Instance, Call::IsInit, Call::Instance, Call::GetSubModuleInfo));
    EXPECT_TRUE(LockIsFree(kit));

    // The constructor held nothing here, so "next" is the only delivery.
    ExpectReplayOnceKnown(kit, {});
}

TEST_F(RegistrationFault, LookupThatKeepsFailingDropsEachMessageAndKeepsTheQueue)
{
    manager.SetInit(true);
    CDebugKit kit("Faults", "Registration", std::string());
    // Switched off only after the kit has registered, so the queue holds just the three texts and
    // no not-inited text.
    manager.SetInit(false);
    const std::vector<std::string> held = Hold(kit, {});
    manager.SetInit(true);
    // Forgotten by the manager after this kit registered it.
    manager.SetKnown(Key, false);

    manager.ClearCalls();
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        kit.WriteLog(DirLogDefault, "dropped", 2, "file.cpp", 1, 0, std::string());
        EXPECT_TRUE(LockIsFree(kit));
    }
    // The replay check below also proves that the three dropped messages were not added to the
    // queue.
    EXPECT_THAT(manager.Deliveries(), IsEmpty());

    ExpectReplayOnceKnown(kit, held);
}

} // namespace
} // namespace norv::testing

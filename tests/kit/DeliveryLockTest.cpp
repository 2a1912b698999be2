// The kit's lock as the manager finds it while it delivers: held through a
// replay, which runs under it, and free for the current message, whether a
// replay came first or not, so that the manager may take its time with it
// without holding up the kit's other threads.
#include "KitLockProbe.h"
#include "KitTest.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace norv::testing
{
namespace
{

using ::testing::ElementsAreArray;

struct LockCase
{
    const char *name;
    // Records replayed ahead of the current message, the kit's "has not
    // inited" message among them.
    std::size_t replayed;
    // Empty: the message goes through Trace, else through AppTrace.
    std::string kitDefault;
};

const LockCase LockCases[] = {
    {"DirectThroughTrace", 0, ""},
    {"DirectThroughAppTrace", 0, "KitDefault"},
    {"AfterAReplayThroughTrace", 3, ""},
    {"AfterAReplayThroughAppTrace", 3, "KitDefault"},
};

using DeliveryLock = KitTestWithParam<LockCase>;

TEST_P(DeliveryLock, HeldForEachReplayedRecordAndFreeForTheCurrentMessage)
{
    if (GetParam().replayed == 0)
    {
        OpenManager();
    }
    CDebugKit kit(ModuleName, SubModuleName, GetParam().kitDefault);
    for (std::size_t held = 1; held < GetParam().replayed; ++held)
    {
        kit.Info("held", "");
    }
    OpenManager();
    std::vector<bool> lockFree;
    Manager().SetDeliveryHook([&kit, &lockFree] { lockFree.push_back(LockIsFree(kit)); });

    kit.Info("current", "");

    std::vector<bool> expected(GetParam().replayed, false);
    expected.push_back(true);
    EXPECT_THAT(lockFree, ElementsAreArray(expected));
    EXPECT_EQ(Manager().Deliveries().size(), expected.size());
}

INSTANTIATE_TEST_SUITE_P(Kit, DeliveryLock, ::testing::ValuesIn(LockCases), RowName());

} // namespace
} // namespace norv::testing

// A manager whose Trace or AppTrace throws: the exception reaches the caller,
// the kit's lock is free again and its queue is as it must be.
#include "DeliveredTexts.h"
#include "EntryPoints.h"
#include "KitLockProbe.h"
#include "NamedRows.h"
#include "NotInitedMessage.h"
#include "RecordingDebugMgr.h"
#include "RecordingManagerTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <norv/DebugKit.h>

#include <string>
#include <tuple>
#include <vector>

namespace norv::testing
{
namespace
{

using ::testing::ElementsAreArray;

// Makes the manager double throw at a chosen delivery and checks what the kit has delivered, what
// it still holds and that its lock is free. A kit built before the manager is initialised queues
// its messages; the first send afterwards replays that queue and then delivers its own message. A
// throw during the replay keeps the whole queue and drops the new message, while a throw on the
// new message itself comes when the queue is already empty. Each test ends with
// ExpectNextMessageDelivered, which shows the queue's content by sending one more message.
const std::string NotInited = NotInitedMessage("Faults_Delivery");

// Built while the manager is not initialised: holds the "has not inited"
// message and heldCount - 1 more, then the manager becomes initialised.
std::vector<std::string> HoldThenInitialise(CDebugKit &kit, std::size_t heldCount)
{
    // The kit's constructor has already queued this message, so it counts as the first record.
    // With a heldCount of 5 the loop adds "held 1" to "held 4".
    std::vector<std::string> held{NotInited};
    while (held.size() < heldCount)
    {
        held.push_back("held " + std::to_string(held.size()) + "\n");
        kit.Info(held.back(), std::string());
    }
    RecordingDebugMgr::Get().SetInit(true);
    RecordingDebugMgr::Get().ClearCalls();
    return held;
}

// The count must not exceed the number of texts. The delivery that throws is included, since the
// double records it before throwing: a failure at delivery 2 leaves the first two texts.
std::vector<std::string> FirstOf(const std::vector<std::string> &texts, std::size_t count)
{
    return std::vector<std::string>(texts.begin(),
                                    texts.begin() + static_cast<std::ptrdiff_t>(count));
}

class DeliveryFault : public RecordingManagerTest
{
protected:
    // Whatever failed before, a later message is delivered: the lock is free
    // and the kit still works.
    void ExpectNextMessageDelivered(CDebugKit &kit, const std::vector<std::string> &replayed)
    {
        // Comes before the kit is used again, because a send could block the test if the lock were
        // still held.
        ASSERT_TRUE(LockIsFree(kit));
        RecordingDebugMgr::Get().ClearCalls();
        kit.Info("next\n", std::string());
        std::vector<std::string> expected = replayed;
        expected.push_back("next\n");
        EXPECT_THAT(DeliveredTexts(), ElementsAreArray(expected));
    }
};

constexpr std::size_t HeldCount = 5;

using ThrowDuringReplay = WithParam<DeliveryFault, std::tuple<std::size_t, EntryPoint>>;

// With a failure at delivery 3, the manager sees records 1 to 3 and the new message is never
// tried. The next send then delivers all five records, so the first three arrive twice: records
// leave the queue only after a complete replay.
TEST_P(ThrowDuringReplay, QueueKeepsEveryRecordAndTheNextReplayDeliversThemAllAgain)
{
    const auto [failingDelivery, entryPoint] = GetParam();
    CDebugKit kit("Faults", "Delivery", std::string());
    const std::vector<std::string> held = HoldThenInitialise(kit, HeldCount);

    RecordingDebugMgr::Get().ThrowOnDelivery(failingDelivery);
    EXPECT_THROW(entryPoint.send(kit, "failing\n", std::string()), DeliveryFailure);
    EXPECT_THAT(DeliveredTexts(), ElementsAreArray(FirstOf(held, failingDelivery)));

    // Every record again, the failed message not at all; then the queue is
    // empty.
    ExpectNextMessageDelivered(kit, held);
    ExpectNextMessageDelivered(kit, {});
}

// The end of Range is exclusive, so HeldCount + 1 makes each of the records 1 to 5 fail once.
INSTANTIATE_TEST_SUITE_P(EveryRecordEveryEntryPoint, ThrowDuringReplay,
                         ::testing::Combine(::testing::Range<std::size_t>(1, HeldCount + 1),
                                            ::testing::ValuesIn(EntryPoints)));

using ThrowOnDirectDelivery = WithParam<DeliveryFault, std::tuple<std::size_t, EntryPoint>>;

TEST_P(ThrowOnDirectDelivery, ReplayedRecordsAreGoneAndTheNextMessageGoesAlone)
{
    const auto [heldCount, entryPoint] = GetParam();
    std::vector<std::string> held;
    if (heldCount == 0)
    {
        // Has to come before the kit is built, or the constructor would queue its message and
        // there would be a held record after all.
        RecordingDebugMgr::Get().SetInit(true);
    }
    CDebugKit kit("Faults", "Delivery", std::string());
    if (heldCount != 0)
    {
        held = HoldThenInitialise(kit, heldCount);
    }

    // The replay takes deliveries 1 to heldCount, so the next one is the message's own: delivery 6
    // with five records held, delivery 1 with none.
    RecordingDebugMgr::Get().ThrowOnDelivery(heldCount + 1);
    EXPECT_THROW(entryPoint.send(kit, "failing\n", std::string()), DeliveryFailure);
    std::vector<std::string> attempted = held;
    attempted.push_back(TextReceived(entryPoint, "failing\n"));
    EXPECT_THAT(DeliveredTexts(), ElementsAreArray(attempted));

    // Nothing is replayed: the held records went out before the throw, and the failed message is
    // not queued for another try.
    ExpectNextMessageDelivered(kit, {});
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutHeldRecords, ThrowOnDirectDelivery,
                         ::testing::Combine(::testing::Values<std::size_t>(0, HeldCount),
                                            ::testing::ValuesIn(EntryPoints)));

TEST_F(DeliveryFault, ReplayThatFailsRepeatedlyKeepsTheRecordsUntilOneSucceeds)
{
    CDebugKit kit("Faults", "Delivery", std::string());
    const std::vector<std::string> held = HoldThenInitialise(kit, HeldCount);
    // Counts down so that a lost record would show: if the first round, failing at record 5, had
    // removed the four delivered before it, the second round could not start with record 1 again.
    for (std::size_t failingDelivery = HeldCount; failingDelivery >= 1; --failingDelivery)
    {
        RecordingDebugMgr::Get().ClearCalls();
        RecordingDebugMgr::Get().ThrowOnDelivery(failingDelivery);
        EXPECT_THROW(kit.Warn("failing\n", std::string()), DeliveryFailure);
        EXPECT_THAT(DeliveredTexts(), ElementsAreArray(FirstOf(held, failingDelivery)));
        ASSERT_TRUE(LockIsFree(kit));
    }
    ExpectNextMessageDelivered(kit, held);
}

TEST_F(DeliveryFault, RecordsHeldAfterAFailedReplayQueueBehindTheKeptOnes)
{
    CDebugKit kit("Faults", "Delivery", std::string());
    std::vector<std::string> held = HoldThenInitialise(kit, HeldCount);
    RecordingDebugMgr::Get().ThrowOnDelivery(2);
    EXPECT_THROW(kit.Error("failing\n", std::string()), DeliveryFailure);
    ASSERT_TRUE(LockIsFree(kit));

    // Makes the next Info join the queue instead of starting a replay, so the new record must come
    // out behind the five that the failed replay kept.
    RecordingDebugMgr::Get().SetInit(false);
    held.push_back("held while not initialised again\n");
    kit.Info(held.back(), std::string());
    RecordingDebugMgr::Get().SetInit(true);
    ExpectNextMessageDelivered(kit, held);
}

TEST_F(DeliveryFault, ThrowWhileTheConstructorDeliversItsMessageLeavesNoKitBehind)
{
    // Initialised between the constructor's question and its message's
    // dispatch, which then delivers the message at once.
    RecordingDebugMgr::Get().QueueIsInitAnswers({false, true});
    // The kit built at the end of this test needs an initialised manager, or it would hold a
    // message of its own and the final check would see two texts.
    RecordingDebugMgr::Get().SetInit(true);
    RecordingDebugMgr::Get().ThrowOnDelivery(1);
    EXPECT_THROW(CDebugKit("Faults", "Delivery", std::string()), DeliveryFailure);
    EXPECT_THAT(DeliveredTexts(), ElementsAreArray({NotInited}));

    // A kit of the same names starts with an empty queue, so the message of the failed
    // construction does not turn up again.
    CDebugKit kit("Faults", "Delivery", std::string());
    ExpectNextMessageDelivered(kit, {});
}

} // namespace
} // namespace norv::testing

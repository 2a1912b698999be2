// Many threads tracing through every entry point at once, into one shared kit
// or a kit each, while the manager becomes initialised part way through.
#include "DeliveryChecks.h"
#include "NamedRows.h"
#include "RecordingDebugMgr.h"
#include "RecordingManagerTest.h"
#include "StartGate.h"
#include "StressTraffic.h"

#include <gtest/gtest.h>
#include <norv/DebugKit.h>

#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace norv::testing
{
namespace
{

constexpr int Threads = 8;
constexpr int MessagesPerThread = 2000;
// No thread sends more than this before the manager is initialised, so a
// shared kit holds at most Threads * 100 + 1 records: under its bound.
constexpr int MessagesBeforeInit = 100;
constexpr int Rounds = 5;

enum class Sharing
{
    OneSharedKit,
    KitPerThread
};

const char *const ClosingText = "closing";

std::ostream &operator<<(std::ostream &out, Sharing sharing)
{
    return out << (sharing == Sharing::OneSharedKit ? "one shared kit" : "a kit per thread");
}

class RecordedStress : public WithParam<RecordingManagerTest, Sharing>
{
protected:
    void SetUp() override
    {
        WithParam::SetUp();
        StartAfresh();
    }

    // A manager not initialised, no key known, and new kits: the shared one
    // built now, before the manager is initialised.
    void StartAfresh()
    {
        DestroyKits();
        RecordingDebugMgr::Get().Reset();
        sharedKit = std::make_unique<CDebugKit>("Stress", "Shared", "shared.default");
        ownKits.resize(Threads);
    }

    void DestroyKits()
    {
        sharedKit.reset();
        ownKits.clear();
        threadIds.clear();
    }

    bool Shared() const { return GetParam() == Sharing::OneSharedKit; }

    std::unique_ptr<CDebugKit> sharedKit;
    // With a kit per thread, each thread builds its own here.
    std::vector<std::unique_ptr<CDebugKit>> ownKits;
    std::vector<std::thread::id> threadIds;

    // Runs the workers; each sends its messages, and with a gate waits for it
    // to open before its message MessagesBeforeInit. The extra task runs on a
    // thread of its own alongside them.
    template <typename ExtraTask>
    void RunWorkers(StartGate *gate, std::atomic<int> &sent, ExtraTask extraTask)
    {
        std::vector<std::thread> workers;
        for (int thread = 0; thread < Threads; ++thread)
        {
            workers.emplace_back(
                [this, thread, gate, &sent]
                {
                    CDebugKit &kit = KitFor(thread);
                    for (int seq = 0; seq < MessagesPerThread; ++seq)
                    {
                        if (gate != nullptr && seq == MessagesBeforeInit)
                        {
                            gate->Wait();
                        }
                        sent.fetch_add(1);
                        SendMessage(kit, thread, seq);
                    }
                });
            threadIds.push_back(workers.back().get_id());
        }
        std::thread extra(extraTask);
        for (std::thread &worker : workers)
        {
            worker.join();
        }
        extra.join();
    }

    CDebugKit &KitFor(int thread)
    {
        if (Shared())
        {
            return *sharedKit;
        }
        const std::size_t index = static_cast<std::size_t>(thread);
        ownKits[index] =
            std::make_unique<CDebugKit>("Stress", "Own" + std::to_string(thread), std::string());
        return *ownKits[index];
    }

    // What each kit was sent, for the checks.
    std::vector<std::pair<CDebugKit *, KitTraffic>> Traffic()
    {
        std::vector<std::pair<CDebugKit *, KitTraffic>> traffic;
        if (Shared())
        {
            std::vector<int> senders;
            for (int thread = 0; thread < Threads; ++thread)
            {
                senders.push_back(thread);
            }
            traffic.push_back({sharedKit.get(),
                               {"Stress", "Shared", "shared.default", senders, MessagesPerThread,
                                threadIds, ClosingText, true}});
            return traffic;
        }
        for (int thread = 0; thread < Threads; ++thread)
        {
            CDebugKit *kit = ownKits[static_cast<std::size_t>(thread)].get();
            traffic.push_back({kit,
                               {"Stress",
                                kit->GetSubModuleName(),
                                std::string(),
                                {thread},
                                MessagesPerThread,
                                threadIds,
                                ClosingText,
                                false}});
        }
        return traffic;
    }

    // Every kit sends one last message from the main thread, which replays
    // what a late hold-back left in its queue.
    void SendClosingMessages(const std::vector<std::pair<CDebugKit *, KitTraffic>> &traffic)
    {
        for (const auto &kit : traffic)
        {
            kit.first->Info(ClosingText, std::string());
        }
    }
};

TEST_P(RecordedStress, InitialisedMidwayEveryMessageArrivesOnceInItsThreadsOrder)
{
    RecordingDebugMgr &manager = RecordingDebugMgr::Get();
    // Each round meets the moment of initialisation afresh.
    for (int round = 0; round < Rounds && !HasFailure(); ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        StartAfresh();
        StartGate gate;
        std::atomic<int> sent{0};
        RunWorkers(&gate, sent,
                   [&manager, &gate, &sent]
                   {
                       // Part way through the messages sent before the gate.
                       while (sent.load() < Threads * MessagesBeforeInit / 2)
                       {
                           std::this_thread::yield();
                       }
                       manager.SetInit(true);
                       gate.Open();
                   });

        const auto traffic = Traffic();
        SendClosingMessages(traffic);
        const std::vector<ManagerCall> deliveries = manager.Deliveries();
        for (const auto &kit : traffic)
        {
            EXPECT_TRUE(EveryMessageOnceInOrder(DeliveriesOf(deliveries, kit.second), kit.second))
                << kit.second.subModule;
        }
    }
}

TEST_P(RecordedStress, HeldBeyondTheBoundExactlyTheFirstThousandAppendedSurvive)
{
    RecordingDebugMgr &manager = RecordingDebugMgr::Get();
    std::atomic<int> sent{0};
    // The manager stays not initialised while Threads * 2000 messages arrive.
    RunWorkers(nullptr, sent, [] {});
    manager.SetInit(true);

    const auto traffic = Traffic();
    SendClosingMessages(traffic);
    const std::vector<ManagerCall> deliveries = manager.Deliveries();
    for (const auto &kit : traffic)
    {
        EXPECT_TRUE(FirstThousandSurvived(DeliveriesOf(deliveries, kit.second), kit.second))
            << kit.second.subModule;
    }
}

std::string SharingName(const ::testing::TestParamInfo<Sharing> &param)
{
    return param.param == Sharing::OneSharedKit ? "OneSharedKit" : "KitPerThread";
}

INSTANTIATE_TEST_SUITE_P(Sharing, RecordedStress,
                         ::testing::Values(Sharing::OneSharedKit, Sharing::KitPerThread),
                         SharingName);

} // namespace
} // namespace norv::testing

// Many threads tracing into one shared kit and into a kit each, through the
// real library and the trace manager, while another thread initialises the
// manager part way through: every trace lands once, whole, in its own file.
#include "StartGate.h"
#include "StressTraffic.h"
#include "TraceManagerLines.h"
#include "TraceManagerTest.h"

#include <gtest/gtest.h>
#include <norv/DebugKit.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace norv::testing
{
namespace
{

constexpr int Threads = 8;
constexpr int MessagesPerThread = 2000;
// No thread sends more than this to a kit before the manager is initialised,
// so the shared kit holds at most Threads * 100 + 1 records: under its bound.
constexpr int MessagesBeforeInit = 100;

const char *const ClosingText = "closing";

using TraceManagerStress = TraceManagerTest;

TEST_F(TraceManagerStress, InitialisedMidwayEveryTraceLandsOnceAndWholeInItsFile)
{

    std::vector<TraceManagerKit> traffic{{"Stress", "Shared", "shared.default", {}}};
    for (int thread = 0; thread < Threads; ++thread)
    {
        traffic[0].senders.push_back(thread);
        traffic.push_back({"Stress", "Own" + std::to_string(thread), std::string(), {thread}});
    }
    std::vector<std::unique_ptr<CDebugKit>> kits;
    for (const TraceManagerKit &kit : traffic)
    {
        kits.push_back(
            std::make_unique<CDebugKit>(kit.module, kit.subModule, kit.defaultFileModule));
    }

    StartGate gate;
    std::atomic<int> sent{0};
    std::vector<std::thread> workers;
    for (int thread = 0; thread < Threads; ++thread)
    {
        workers.emplace_back(
            [&, thread]
            {
                CDebugKit &shared = *kits[0];
                CDebugKit &own = *kits[static_cast<std::size_t>(thread) + 1];
                for (int seq = 0; seq < MessagesPerThread; ++seq)
                {
                    if (seq == MessagesBeforeInit)
                    {
                        gate.Wait();
                    }
                    sent.fetch_add(1);
                    SendMessage(shared, thread, seq);
                    SendMessage(own, thread, seq);
                }
            });
    }
    bool initialised = false;
    std::thread initialiser(
        [&]
        {
            while (sent.load() < Threads * MessagesBeforeInit / 2)
            {
                std::this_thread::yield();
            }
            initialised = StartManager();
            gate.Open();
        });
    for (std::thread &worker : workers)
    {
        worker.join();
    }
    initialiser.join();

    // Replays whatever a late hold-back left queued.
    for (const std::unique_ptr<CDebugKit> &kit : kits)
    {
        kit->Info(ClosingText, std::string());
    }
    ShutdownDebugMgr();

    ASSERT_TRUE(initialised);
    EXPECT_TRUE(EveryLineWholeAndOnce(DefaultFile(), ModulesFolder(), traffic, MessagesPerThread,
                                      ClosingText, true));
}

} // namespace
} // namespace norv::testing

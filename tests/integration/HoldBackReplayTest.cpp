// Messages of kits built before the manager is up: held back, then written,
// oldest first and each in its own file, ahead of the first message that finds
// the manager initialised.
#include "NotInitedMessage.h"
#include "TraceManagerTest.h"

#include <norv/DebugKit.h>
#include <pelmbaseutil/TraceFields.h>

#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace norv::testing
{
namespace
{

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using HoldBackReplay = TraceManagerTest;

// Each kit holds its own messages, so one kit's first message after the start replays that kit's
// alone. Both kits use the file module Named, which shows how their replays fall within one file.
TEST_F(HoldBackReplay, FirstMessageWritesTheHeldOnesOldestFirstEachToItsDestination)
{
    CDebugKit withDefault("Orders", "Held", "KitDefault");
    withDefault.Error("held error", "");
    withDefault.Warn("held warning", "Named");
    withDefault.RunLog(3, "held %s", "formatted");
    CDebugKit withoutDefault("Stock", "Held", "");
    withoutDefault.Info("held information", "");
    withoutDefault.WriteLog(DirLogDefault, "held located", 2, "stock.cpp", 7, 0, "Named");

    ASSERT_TRUE(StartManager());
    // Without the flush, the checks that no file exists could pass merely because a line was still
    // waiting to be written.
    FlushDebugMgr();
    // Started, but no kit has been handed a message since.
    EXPECT_FALSE(std::filesystem::exists(ModuleFile("KitDefault")));
    EXPECT_FALSE(std::filesystem::exists(ModuleFile("Named")));
    EXPECT_THAT(DefaultLines(), IsEmpty());

    // Replays four records first: the "has not inited" message, the error, the warning and the
    // formatted one. Each keeps its own destination; the Named given here applies to this message
    // only.
    withDefault.Info("first after start", "Named");
    withoutDefault.Error("first after start", "");
    ShutdownDebugMgr();

    const std::string orders = "Orders Held";
    const std::string stock = "Stock Held";
    EXPECT_THAT(ModuleLines("KitDefault"),
                ElementsAre(TraceLine{"info", orders, NotInitedMessage("Orders_Held")},
                            TraceLine{"error", orders, "held error"},
                            TraceLine{"info", orders, "held formatted"}));
    // The order follows the replays, not the time of sending: "held located" was sent before
    // "first after start" but stands after it, since the Stock kit replays only at its own first
    // message.
    EXPECT_THAT(
        ModuleLines("Named"),
        ElementsAre(TraceLine{"warning", orders, "held warning"},
                    TraceLine{"info", orders, "first after start"},
                    TraceLine{"warning", stock, "held located FileName: stock.cpp FileLine: 7"}));
    EXPECT_THAT(DefaultLines(),
                ElementsAre(TraceLine{"info", stock, NotInitedMessage("Stock_Held")},
                            TraceLine{"info", stock, "held information"},
                            TraceLine{"error", stock, "first after start"}));
}

// A record does not keep the context fields of the thread that sent it; they are taken at the
// replay. So "held", sent under who=holder, is written with who=replayer.
TEST_F(HoldBackReplay, HeldMessagesCarryTheContextFieldsOfTheThreadThatReplaysThem)
{
    CDebugKit kit("Orders", "Fields", "");
    std::thread holder(
        [&kit]
        {
            const pelmbaseutil::ScopedTraceFields fields({{"who", "holder"}});
            kit.Info("held", "");
        });
    // Joined before the start, so that the message is certainly held and the holder's scope has
    // ended by the replay.
    holder.join();

    ASSERT_TRUE(StartManager());
    {
        const pelmbaseutil::ScopedTraceFields fields({{"who", "replayer"}});
        kit.Info("first after start", "");
    }
    kit.Info("outside any scope", "");
    ShutdownDebugMgr();

    const std::string sender = "Orders Fields";
    EXPECT_THAT(
        DefaultLines(),
        ElementsAre(TraceLine{"info", sender, NotInitedMessage("Orders_Fields") + " who=replayer"},
                    TraceLine{"info", sender, "held who=replayer"},
                    TraceLine{"info", sender, "first after start who=replayer"},
                    TraceLine{"info", sender, "outside any scope"}));
}

TEST_F(HoldBackReplay, KitBuiltAfterTheStartWritesNoNotInitedLine)
{
    ASSERT_TRUE(StartManager());
    CDebugKit kit("Orders", "Late", "");

    kit.Info("straight through", "");
    ShutdownDebugMgr();

    EXPECT_THAT(DefaultLines(), ElementsAre(TraceLine{"info", "Orders Late", "straight through"}));
}

TEST_F(HoldBackReplay, AtMostAThousandAreHeldAndTheLaterOnesAreLost)
{
    CDebugKit kit("Orders", "Flood", "Flood");
    // The "has not inited" message is the first of the thousand.
    for (int i = 1; i <= 1005; ++i)
    {
        kit.RunLog(3, "held %d", i);
    }

    ASSERT_TRUE(StartManager());
    kit.Info("first after start", "");
    ShutdownDebugMgr();

    std::vector<std::string> expected{NotInitedMessage("Orders_Flood")};
    for (int i = 1; i <= 999; ++i)
    {
        expected.push_back("held " + std::to_string(i));
    }
    expected.push_back("first after start");
    std::vector<std::string> texts;
    for (const TraceLine &line : ModuleLines("Flood"))
    {
        texts.push_back(line.text);
    }
    EXPECT_THAT(texts, ElementsAreArray(expected));
}

TEST_F(HoldBackReplay, AfterAShutdownMessagesAreHeldAgainUntilTheNextStart)
{
    ASSERT_TRUE(StartManager());
    CDebugKit kit("Orders", "Restart", "Restart");
    kit.Info("first session", "");
    ShutdownDebugMgr();

    // Held because the manager is down again. The kit was built while it was up, so no "has not
    // inited" line joins this one.
    kit.Warn("between sessions", "");
    // The second start uses the same folder and has to add to the existing file, since the first
    // session's line is still expected there.
    ASSERT_TRUE(StartManager());
    kit.Info("second session", "");
    ShutdownDebugMgr();

    EXPECT_THAT(ModuleLines("Restart"),
                ElementsAre(TraceLine{"info", "Orders Restart", "first session"},
                            TraceLine{"warning", "Orders Restart", "between sessions"},
                            TraceLine{"info", "Orders Restart", "second session"}));
}

TEST_F(HoldBackReplay, KitsOnSeveralThreadsEachReplayTheirOwnInOrder)
{
    constexpr int Kits = 4;
    constexpr int MessagesEach = 50;
    std::vector<std::unique_ptr<CDebugKit>> kits;
    for (int k = 0; k < Kits; ++k)
    {
        const std::string name = "Worker" + std::to_string(k);
        // The name serves as sub module and as file module, so each kit has a file of its own and
        // its line order does not depend on how the threads interleave.
        kits.push_back(std::make_unique<CDebugKit>("Pool", name, name));
        for (int i = 1; i <= MessagesEach; ++i)
        {
            kits.back()->RunLog(3, "held %d", i);
        }
    }

    ASSERT_TRUE(StartManager());
    std::vector<std::thread> threads;
    for (int k = 0; k < Kits; ++k)
    {
        // Captures a reference to the kit itself, not to k, which changes while the threads run.
        // Each kit is used by one thread only.
        threads.emplace_back(
            [&kit = *kits[static_cast<std::size_t>(k)]]
            {
                for (int i = 1; i <= MessagesEach; ++i)
                {
                    kit.RunLog(2, "live %d", i);
                }
            });
    }
    for (std::thread &thread : threads)
    {
        thread.join();
    }
    ShutdownDebugMgr();

    for (int k = 0; k < Kits; ++k)
    {
        const std::string name = "Worker" + std::to_string(k);
        SCOPED_TRACE(name);
        // Each file holds 1 "has not inited" line, 50 held and 50 live ones, 101 in all, with
        // every held line ahead of the first live one.
        std::vector<TraceLine> expected{{"info", "Pool " + name, NotInitedMessage("Pool_" + name)}};
        for (int i = 1; i <= MessagesEach; ++i)
        {
            expected.push_back({"info", "Pool " + name, "held " + std::to_string(i)});
        }
        for (int i = 1; i <= MessagesEach; ++i)
        {
            expected.push_back({"warning", "Pool " + name, "live " + std::to_string(i)});
        }
        EXPECT_THAT(ModuleLines(name), ElementsAreArray(expected));
    }
}

} // namespace
} // namespace norv::testing

// A trace held inside the session gate, after it has counted itself and
// before it reads the session, while another thread shuts the manager down:
// the shut-down waits for it, and the trace then finds no session instead of
// one that is gone. The test hooks hold the trace there and say when the
// shut-down has begun to wait for it.
#include "TempFolder.h"
#include "TraceLines.h"
#include "base/TestHooks.h"

#include "pelmbaseutil/DebugMgrControl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace norv::testing
{
namespace
{

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What the hooks and the test tell each other.
std::atomic<bool> holdNextUse{false};
std::atomic<bool> traceHeld{false};
std::atomic<bool> withdrawWaited{false};
std::atomic<bool> shutdownReturned{false};
std::atomic<bool> shutdownReturnedWhileHeld{false};

// Holds the first call that reaches it until the shut-down either waits for
// it or returns without waiting.
void HoldUntilShutdownWaitsOrReturns()
{
    if (!holdNextUse.exchange(false))
    {
        return;
    }
    traceHeld = true;
    while (!withdrawWaited.load() && !shutdownReturned.load())
    {
        std::this_thread::yield();
    }
    shutdownReturnedWhileHeld = shutdownReturned.load();
}

void NoteThatWithdrawWaits()
{
    withdrawWaited = true;
}

class HeldTraceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        options.destination = pelmbaseutil::TraceDestination::File;
        options.destinationFile = DefaultFile().string();
        options.file.folder = folder.Path().string();
        pelmbaseutil::testhooks::inSessionGateUse = HoldUntilShutdownWaitsOrReturns;
        pelmbaseutil::testhooks::withdrawWaits = NoteThatWithdrawWaits;
    }

    void TearDown() override
    {
        pelmbaseutil::testhooks::inSessionGateUse = nullptr;
        pelmbaseutil::testhooks::withdrawWaits = nullptr;
        pelmbaseutil::ShutdownDebugMgr();
    }

    std::filesystem::path DefaultFile() const { return folder.Path() / "default.log"; }

    // Starts the manager, holds a trace to a file module from a new thread in
    // the gate and shuts the manager down meanwhile. Whether the trace was
    // written; sets shutdownReturnedWhileHeld.
    bool TraceHeldDuringShutdown()
    {
        EXPECT_TRUE(pelmbaseutil::InitDebugMgr(options));
        traceHeld = false;
        withdrawWaited = false;
        shutdownReturned = false;
        shutdownReturnedWhileHeld = false;
        holdNextUse = true;
        bool written = true;
        std::thread tracer(
            [&written]
            {
                written = PelmDebugMgr::Instance()->AppTrace("Sender", PELM_LOG_INFO, "held",
                                                             nullptr, false, false, "module");
            });
        while (!traceHeld.load())
        {
            std::this_thread::yield();
        }
        pelmbaseutil::ShutdownDebugMgr();
        shutdownReturned = true;
        tracer.join();
        return written;
    }

    TempFolder folder;
    pelmbaseutil::DebugMgrOptions options;
};

TEST_F(HeldTraceTest, ShutdownWaitsForAHeldTraceWhichThenFindsNoSession)
{
    EXPECT_FALSE(TraceHeldDuringShutdown());

    EXPECT_FALSE(shutdownReturnedWhileHeld);
    EXPECT_THAT(EntryNames(folder.Path()), ElementsAre("default.log"));
    EXPECT_THAT(ReadTraceLines(DefaultFile()), IsEmpty());
}

// The gate counts each thread's calls in one of its 128 counters: threads
// one after another, far more than that, each hold the shut-down up.
TEST_F(HeldTraceTest, ShutdownWaitsForTheHeldTraceOfEachOfManyThreadsInTurn)
{
    constexpr int Threads = 300;
    for (int thread = 0; thread < Threads; ++thread)
    {
        EXPECT_FALSE(TraceHeldDuringShutdown()) << "thread " << thread;
        ASSERT_FALSE(shutdownReturnedWhileHeld) << "thread " << thread;
    }
    EXPECT_THAT(EntryNames(folder.Path()), ElementsAre("default.log"));
}

} // namespace
} // namespace norv::testing

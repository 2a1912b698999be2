// A shut-down that waits for a trace blocked on its destination sleeps until
// the trace finishes instead of spinning.
#include "ChildProcess.h"
#include "TraceManagerTest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace norv::testing
{
namespace
{

// Processor time used by the threads of this process together, in seconds: 1 s and 250000000 ns
// give 1.25. Unlike a wall clock it stands still while they sleep, which is what tells a sleeping
// wait from a spinning one.
double ProcessCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

using ShutdownTest = TraceManagerTest;

TEST_F(ShutdownTest, WaitingForATraceBlockedOnAFullPipeSleeps)
{
    // The child's verdict comes back as its exit status, so the number in a failure tells which
    // step went wrong.
    enum Result
    {
        Passed = 0,
        CannotSetUp = 1,
        ShutdownDidNotWait = 2,
        ShutdownSpun = 3
    };
    // Done in a child because it replaces standard error for the whole process and measures that
    // process's time.
    const ChildEnd end = RunInChild(
        [this]
        {
            int ends[2];
            if (::pipe(ends) != 0 || ::dup2(ends[1], STDERR_FILENO) < 0)
            {
                return static_cast<int>(CannotSetUp);
            }
            // Fill the pipe, so that the next write to standard error blocks.
            ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
            const char chunk[512] = {};
            // In non-blocking mode a write to the full pipe fails instead of waiting, which ends
            // the loop. Standard error shares the file status flags with ends[1], so clearing the
            // flag afterwards makes its writes block again.
            while (::write(ends[1], chunk, sizeof chunk) > 0)
            {
            }
            ::fcntl(ends[1], F_SETFL, 0);
            DebugMgrOptions options = Options();
            options.destination = TraceDestination::StandardError;
            if (!StartManager(options))
            {
                return static_cast<int>(CannotSetUp);
            }
            std::thread blocked([] { Trace("Sender", PELM_LOG_INFO, "blocked"); });
            // Gives the sender time to get stuck in its write before the shut-down begins.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            std::atomic<bool> shutDown{false};
            std::thread shutdown(
                [&shutDown]
                {
                    ShutdownDebugMgr();
                    shutDown = true;
                });
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // Taken after the shut-down thread has had time to settle, so that starting it is not
            // counted as waiting.
            const double cpuBefore = ProcessCpuSeconds();
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const double cpuWhileWaiting = ProcessCpuSeconds() - cpuBefore;
            // Read before the pipe is drained, because draining is what lets the shut-down end.
            const bool waited = !shutDown;
            char drain[4096];
            ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
            // Emptying the pipe frees the blocked write, and with it the shut-down. The read end
            // is non-blocking so that the inner loop stops when the pipe is empty and shutDown is
            // looked at again.
            while (!shutDown)
            {
                while (::read(ends[0], drain, sizeof drain) > 0)
                {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            blocked.join();
            shutdown.join();
            // Judged after both joins: returning earlier would destroy a joinable std::thread,
            // which terminates the process.
            if (!waited)
            {
                return static_cast<int>(ShutdownDidNotWait);
            }
            // A spinning wait takes most of that second; a sleeping one next
            // to nothing.
            return static_cast<int>(cpuWhileWaiting < 0.5 ? Passed : ShutdownSpun);
        });
    EXPECT_EQ(end.exitStatus, Passed) << Describe(end);
}

} // namespace
} // namespace norv::testing

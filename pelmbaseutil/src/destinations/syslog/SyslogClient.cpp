#include "destinations/syslog/SyslogClient.h"

#include "destinations/syslog/SyslogOpenssl.h"
#include "destinations/syslog/SyslogQueue.h"
#include "destinations/syslog/SyslogSender.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <pthread.h>
#include <unistd.h>

namespace pelmbaseutil
{

// Everything the parent's threads may touch, so that a forked child can leave
// it behind whole.
struct SyslogClient::State
{
    explicit State(const SyslogClientOptions &options)
        : queue(options.queueLines, options.queueBytes), sender(options, queue, counters, stopTime)
    {
    }

    SyslogQueue queue;
    SyslogCounters counters;
    SyslogStopTime stopTime;
    SyslogSender sender;
    // Guards thread and the decision to start it.
    std::mutex threadMutex;
    std::thread thread;
    std::atomic<bool> threadStarted{false};
    bool threadForbidden = false;
    // The state a fork left behind before this one, in a child.
    State *leftBehind = nullptr;
    // The sending thread has returned.
    std::mutex endMutex;
    std::condition_variable endCondition;
    bool ended = false;
    // Set once, when the shut-down left the thread running: what Stats shows
    // from then on.
    std::atomic<bool> statsFinal{false};
    SyslogClientStats finalStats;
    // The next state whose thread a shut-down left running.
    State *nextStillRunning = nullptr;
};

namespace
{

// What ps and top show for the sending thread (at most 15 bytes).
constexpr char kThreadName[] = "pelmbase-syslog";
// How long past the shut-down's bound a shut-down waits for the sending
// thread, whose waits end within about 50 ms of it (librelp's may not).
constexpr std::chrono::milliseconds kThreadEndSlack{200};

std::mutex stillRunningMutex;

} // namespace

// Never freed (their locks may be held by threads that do not exist here)
// but kept reachable, so that leak checkers do not report them.
SyslogClient::State *SyslogClient::leftBehind_ = nullptr;
// The states whose sending thread a shut-down left running (a wait in a
// library that no bound cuts short): never freed, the thread may use them.
SyslogClient::State *SyslogClient::stillRunning_ = nullptr;

SyslogClient::SyslogClient(SyslogClientOptions options)
    : options_(std::move(options)), usesOpenssl_(FormOf(options_.target.transport).usesOpenssl)
{
    if (usesOpenssl_)
    {
        AddOpensslUser(*this);
    }
    options_.identity.processId = static_cast<long>(getpid());
    state_ = std::make_unique<State>(options_);
}

SyslogClient::~SyslogClient()
{
    if (usesOpenssl_)
    {
        RemoveOpensslUser(*this);
    }
    Shutdown();
    if (threadLeftRunning_)
    {
        const std::lock_guard<std::mutex> lock(stillRunningMutex);
        State *const running = state_.release();
        running->nextStillRunning = stillRunning_;
        stillRunning_ = running;
    }
}

bool SyslogClient::Push(std::chrono::system_clock::time_point time, PelmLogLevel level,
                        std::string_view sender, std::string_view fileModule, std::string_view text)
{
    return Push(SyslogRecord{time, level, sender, fileModule, text});
}

bool SyslogClient::Push(const SyslogRecord &record)
{
    State &state = *state_;
    if (!state.threadStarted.load(std::memory_order_acquire))
    {
        const std::lock_guard<std::mutex> lock(state.threadMutex);
        if (!state.threadStarted.load(std::memory_order_relaxed) && !state.threadForbidden)
        {
            state.thread = std::thread(
                [&state]
                {
                    pthread_setname_np(pthread_self(), kThreadName);
                    state.sender.Run();
                    {
                        const std::lock_guard<std::mutex> ending(state.endMutex);
                        state.ended = true;
                    }
                    state.endCondition.notify_all();
                });
            state.threadStarted.store(true, std::memory_order_release);
        }
    }
    if (!state.queue.Push(record))
    {
        ++state.counters.lost;
        if (shutdownTold_.load(std::memory_order_acquire))
        {
            ++lostAfterShutdown_;
        }
        return false;
    }
    return true;
}

SyslogClientStats SyslogClient::Stats() const
{
    const State &state = *state_;
    if (state.statsFinal.load(std::memory_order_acquire))
    {
        return state.finalStats;
    }
    SyslogClientStats stats;
    stats.sent = state.counters.sent.load();
    stats.lost = state.counters.lost.load();
    stats.cut = state.counters.cut.load();
    stats.queued = state.queue.Lines();
    state.counters.ReadConnection(stats);
    return stats;
}

void SyslogClient::BeginShutdown()
{
    if (shutdownBegun_.exchange(true))
    {
        return;
    }
    lostBeforeShutdown_.store(state_->counters.lost.load());
    state_->stopTime.Set(SyslogClock::now() + options_.shutdownBound);
}

void SyslogClient::Shutdown()
{
    ShutdownAndTell("at shut-down, not sent within " +
                    std::to_string(options_.shutdownBound.count()) + " ms");
}

void SyslogClient::ShutdownAtExit()
{
    ShutdownAndTell("at exit, not sent within " + std::to_string(options_.shutdownBound.count()) +
                    " ms");
}

void SyslogClient::ShutdownBeforeOpensslCleanup()
{
    BeginShutdown();
    // Whatever the bound had left: OpenSSL goes once this returns.
    state_->stopTime.Set(std::min(state_->stopTime.Get(), SyslogClock::now()));
    ShutdownAndTell("as OpenSSL was cleaned up");
}

void SyslogClient::ShutdownAndTell(const std::string &when)
{
    if (shutDown_.exchange(true))
    {
        return;
    }
    BeginShutdown();
    State &state = *state_;
    state.queue.Stop();
    std::thread thread;
    {
        const std::lock_guard<std::mutex> lock(state.threadMutex);
        state.threadForbidden = true;
        thread = std::move(state.thread);
    }
    std::uint64_t lost = 0;
    if (thread.joinable() && !EndsInTime(state))
    {
        // Held in a library's wait: left to end alone, with its state, and
        // what it still holds counts as lost.
        thread.detach();
        threadLeftRunning_ = true;
        state.finalStats = Stats();
        state.finalStats.lost += state.finalStats.queued;
        state.finalStats.queued = 0;
        state.finalStats.connected = false;
        state.statsFinal.store(true, std::memory_order_release);
        lost = state.finalStats.lost - lostBeforeShutdown_.load();
    }
    else
    {
        if (thread.joinable())
        {
            thread.join();
        }
        // Records the thread never took: it ran out of time, or never ran.
        state.counters.lost += state.queue.Discard();
        lost = state.counters.lost.load() - lostBeforeShutdown_.load();
    }
    if (lost > 0 && options_.warn)
    {
        SyslogClientStats stats;
        state.counters.ReadConnection(stats);
        options_.warn(std::to_string(lost) + " traces to syslog " +
                      SyslogTargetText(options_.target) + " were lost " + when +
                      (stats.lastError.empty() ? "" : " (" + stats.lastError + ")"));
    }
    shutdownTold_.store(true, std::memory_order_release);
}

bool SyslogClient::EndsInTime(State &state)
{
    std::unique_lock<std::mutex> lock(state.endMutex);
    const auto until = std::chrono::time_point_cast<std::chrono::steady_clock::duration>(
        state.stopTime.Get() + kThreadEndSlack);
    return state.endCondition.wait_until(lock, until, [&state] { return state.ended; });
}

void SyslogClient::WaitUntilSent() const
{
    const SyslogClock::time_point deadline = SyslogClock::now() + options_.shutdownBound;
    while (state_->queue.Lines() > 0 && SyslogClock::now() < deadline && !shutdownBegun_.load())
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void SyslogClient::TellWhatIsLeftAtExit() const
{
    if (!options_.warn)
    {
        return;
    }
    if (shutdownTold_.load(std::memory_order_acquire))
    {
        // Shut down at exit already (SyslogOpenssl.h), which told what it
        // lost: what is left are the traces it turned away since.
        const std::uint64_t late = lostAfterShutdown_.load();
        if (late > 0)
        {
            options_.warn(std::to_string(late) + " traces to syslog " +
                          SyslogTargetText(options_.target) +
                          " were lost at exit, traced after it had stopped sending");
        }
        return;
    }
    const std::size_t left = state_->queue.Lines();
    if (left > 0)
    {
        SyslogClientStats stats;
        state_->counters.ReadConnection(stats);
        options_.warn(std::to_string(left) + " traces to syslog " +
                      SyslogTargetText(options_.target) + " were lost at exit, not sent within " +
                      std::to_string(options_.shutdownBound.count()) + " ms" +
                      (stats.lastError.empty() ? "" : " (" + stats.lastError + ")"));
    }
}

void SyslogClient::AfterForkInChild()
{
    State *const parent = state_.release();
    const int descriptor = parent->sender.Descriptor();
    if (descriptor >= 0)
    {
        close(descriptor);
    }
    parent->leftBehind = leftBehind_;
    leftBehind_ = parent;
    if (usesOpenssl_)
    {
        ResetOpensslUsersAfterFork();
    }
    options_.identity.processId = static_cast<long>(getpid());
    state_ = std::make_unique<State>(options_);
    lostAfterShutdown_.store(0);
    if (shutDown_.load())
    {
        shutdownTold_.store(true);
        state_->queue.Stop();
        state_->threadForbidden = true;
        return;
    }
    // A fork in the middle of the parent's shut-down: the child's own client
    // has not begun one, and its counters start from zero.
    shutdownBegun_.store(false);
    lostBeforeShutdown_.store(0);
}

} // namespace pelmbaseutil

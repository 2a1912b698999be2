// Publishes the current trace session to every thread and lets the manager
// withdraw it safely while traces are still running on other threads.
//
// Why lock-free: every trace holds the session for its whole length, from
// many threads at once. Measured on an x86-64 machine with 15 cores, taking
// and leaving the gate costs 5 ns alone and 6 ns each with 8 threads; a
// shared counter in its place cost 230 ns each with 8 threads, a
// reader-writer lock 400 ns, since every call writes the same cache line.
// Here a call writes only a counter of its thread's own.
#ifndef PELMBASEUTIL_SESSIONGATE_H
#define PELMBASEUTIL_SESSIONGATE_H

#include "base/CallsInFlight.h"
#include "base/ForkSafe.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace pelmbaseutil
{

class TraceSession;

// A call holds the session through a Use for as long as it works with it.
// Each thread counts its calls in flight in a counter of its own, on its own
// cache lines, so holding the session writes nothing another thread touches.
// Threads beyond the number of counters share them: still correct, only no
// longer free of contention. Withdraw unpublishes the session and sleeps until
// no counter shows a call in flight before handing the session back for
// destruction. The same counters tell what the session replaced without a
// lock when no call can still read it (CallsInFlight).
class SessionGate final : public CallsInFlight
{
public:
    class Use
    {
    public:
        explicit Use(SessionGate &gate);
        ~Use();
        Use(const Use &) = delete;
        Use &operator=(const Use &) = delete;

        // Null when no session is published.
        TraceSession *Session() const { return session_; }

    private:
        SessionGate &gate_;
        std::atomic<std::uint64_t> &callsInFlight_;
        TraceSession *session_;
    };

    SessionGate() = default;
    SessionGate(const SessionGate &) = delete;
    SessionGate &operator=(const SessionGate &) = delete;

    Counters Busy() const override;

    bool IsPublished() const { return session_.load(std::memory_order_acquire) != nullptr; }

    // The published session, for a caller that serialises itself with Publish
    // and Withdraw (the manager's control lock), so it cannot go away meanwhile.
    TraceSession *Current() const { return session_.load(std::memory_order_acquire); }

    // Requires that no session is published.
    void Publish(std::unique_ptr<TraceSession> session);

    // Unpublishes the session and returns it once no call uses it any more;
    // null when none was published.
    std::unique_ptr<TraceSession> Withdraw();

    // In the child of a fork: no call is in flight there, whatever the
    // parent's threads were doing.
    void ResetAfterFork();

private:
    static constexpr std::size_t kCounterCount = kCounters;

    // 128 bytes: one cache line plus its neighbour, which the adjacent-line
    // prefetcher pulls in with it.
    struct alignas(128) CallCounter
    {
        std::atomic<std::uint64_t> calls{0};
    };

    std::atomic<std::uint64_t> &CounterOfThisThread();
    bool AnyCallInFlight() const;
    void WakeWithdraw();

    std::array<CallCounter, kCounterCount> counters_{};
    std::atomic<std::size_t> nextCounter_{0};
    std::atomic<TraceSession *> session_{nullptr};
    // Set while Withdraw sleeps, so that the last call to leave wakes it.
    std::atomic<bool> withdrawing_{false};
    ForkSafe<std::mutex> wakeMutex_;
    ForkSafe<std::condition_variable> wake_;
};

} // namespace pelmbaseutil

#endif

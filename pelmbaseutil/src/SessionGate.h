// Publishes the current trace session to every thread and lets the manager
// withdraw it safely while traces are still running on other threads.
#ifndef PELMBASEUTIL_SESSIONGATE_H
#define PELMBASEUTIL_SESSIONGATE_H

#include "TraceSession.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace pelmbaseutil
{

// A call holds the session through a Use for as long as it works with it.
// Each thread counts its calls in flight in a counter of its own, on its own
// cache line, so holding the session writes nothing another thread touches:
// traces from many threads never contend here. Withdraw unpublishes the
// session and waits until no counter shows a call in flight before handing the
// session back for destruction.
class SessionGate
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
        std::atomic<std::uint64_t> &callsInFlight_;
        TraceSession *session_;
    };

    SessionGate() = default;
    SessionGate(const SessionGate &) = delete;
    SessionGate &operator=(const SessionGate &) = delete;

    bool IsPublished() const { return session_.load(std::memory_order_acquire) != nullptr; }

    // The published session, for a caller that serialises itself with Publish
    // and Withdraw (the manager's control lock), so it cannot go away meanwhile.
    TraceSession *Current() const { return session_.load(std::memory_order_acquire); }

    // Requires that no session is published.
    void Publish(std::unique_ptr<TraceSession> session);

    // Unpublishes the session and returns it once no call uses it any more;
    // null when none was published.
    std::unique_ptr<TraceSession> Withdraw();

private:
    // More threads than counters share counters: still correct (they count),
    // only no longer free of contention.
    static constexpr std::size_t kCounterCount = 128;

    // 128 bytes: one cache line plus its neighbour, which the adjacent-line
    // prefetcher pulls in with it.
    struct alignas(128) CallCounter
    {
        std::atomic<std::uint64_t> calls{0};
    };

    std::atomic<std::uint64_t> &CounterOfThisThread();

    std::array<CallCounter, kCounterCount> counters_{};
    std::atomic<std::size_t> nextCounter_{0};
    std::atomic<TraceSession *> session_{nullptr};
};

} // namespace pelmbaseutil

#endif

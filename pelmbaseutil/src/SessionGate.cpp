#include "SessionGate.h"

#include <thread>

namespace pelmbaseutil
{

namespace
{
constexpr std::size_t kNoCounter = ~std::size_t{0};
// The counter this thread took on its first call. There is one gate in the
// process (the manager's), so one index per thread is enough.
thread_local std::size_t counterOfThread = kNoCounter;
} // namespace

std::atomic<std::uint64_t> &SessionGate::CounterOfThisThread()
{
    if (counterOfThread == kNoCounter)
    {
        counterOfThread = nextCounter_.fetch_add(1, std::memory_order_relaxed) % kCounterCount;
    }
    return counters_[counterOfThread].calls;
}

SessionGate::Use::Use(SessionGate &gate) : callsInFlight_(gate.CounterOfThisThread())
{
    // Count the call before reading the session, both seq_cst. Withdraw stores
    // null and then reads the counters, also seq_cst; in the single order of
    // these four operations either this read comes after the null store (the
    // call sees no session) or the count comes before Withdraw's read (it
    // waits for this call).
    callsInFlight_.fetch_add(1, std::memory_order_seq_cst);
    session_ = gate.session_.load(std::memory_order_seq_cst);
}

SessionGate::Use::~Use()
{
    // Release: everything this call did with the session happens before
    // Withdraw sees the count drop and destroys it.
    callsInFlight_.fetch_sub(1, std::memory_order_release);
}

void SessionGate::Publish(std::unique_ptr<TraceSession> session)
{
    // Release: a call that reads the pointer sees the session fully built.
    session_.store(session.release(), std::memory_order_release);
}

std::unique_ptr<TraceSession> SessionGate::Withdraw()
{
    std::unique_ptr<TraceSession> session(session_.exchange(nullptr, std::memory_order_seq_cst));
    if (session == nullptr)
    {
        return session;
    }
    // Calls that start from now on see null and leave at once, so every
    // counter soon reaches zero; a call that read the old session has
    // finished when its counter does.
    for (const CallCounter &counter : counters_)
    {
        while (counter.calls.load(std::memory_order_seq_cst) != 0)
        {
            std::this_thread::yield();
        }
    }
    return session;
}

} // namespace pelmbaseutil

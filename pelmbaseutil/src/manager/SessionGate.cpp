#include "manager/SessionGate.h"

#include "base/TestHooks.h"
#include "session/TraceSession.h"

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

SessionGate::Use::Use(SessionGate &gate) : gate_(gate), callsInFlight_(gate.CounterOfThisThread())
{
    // Count the call before reading the session, both seq_cst. Withdraw stores
    // null and then reads the counters, also seq_cst; in the single order of
    // these four operations either this read comes after the null store (the
    // call sees no session) or the count comes before Withdraw's read (it
    // waits for this call).
    callsInFlight_.fetch_add(1, std::memory_order_seq_cst);
    testhooks::InSessionGateUse();
    session_ = gate.session_.load(std::memory_order_seq_cst);
}

SessionGate::Use::~Use()
{
    // Both seq_cst, against Withdraw's store of withdrawing_ and its reads of
    // the counters: either Withdraw sees this count drop, or this call sees
    // that Withdraw sleeps and wakes it.
    callsInFlight_.fetch_sub(1, std::memory_order_seq_cst);
    if (gate_.withdrawing_.load(std::memory_order_seq_cst))
    {
        gate_.WakeWithdraw();
    }
}

void SessionGate::WakeWithdraw()
{
    // Notified under the lock, so the wake-up cannot fall between Withdraw's
    // test and its sleep.
    const std::lock_guard<std::mutex> lock(wakeMutex_.Get());
    wake_.Get().notify_all();
}

bool SessionGate::AnyCallInFlight() const
{
    for (const CallCounter &counter : counters_)
    {
        if (counter.calls.load(std::memory_order_seq_cst) != 0)
        {
            return true;
        }
    }
    return false;
}

CallsInFlight::Counters SessionGate::Busy() const
{
    Counters busy;
    for (std::size_t i = 0; i < kCounterCount; ++i)
    {
        busy[i] = counters_[i].calls.load(std::memory_order_seq_cst) != 0;
    }
    return busy;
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
    // Calls that start from now on see null and leave at once; a call that
    // read the old session has finished when its counter drops.
    withdrawing_.store(true, std::memory_order_seq_cst);
    {
        std::unique_lock<std::mutex> lock(wakeMutex_.Get());
        wake_.Get().wait(lock,
                         [this]
                         {
                             const bool waits = AnyCallInFlight();
                             if (waits)
                             {
                                 testhooks::WithdrawWaits();
                             }
                             return !waits;
                         });
    }
    withdrawing_.store(false, std::memory_order_relaxed);
    return session;
}

void SessionGate::ResetAfterFork()
{
    for (CallCounter &counter : counters_)
    {
        counter.calls.store(0, std::memory_order_relaxed);
    }
    withdrawing_.store(false, std::memory_order_relaxed);
    wakeMutex_.ResetAfterFork();
    wake_.ResetAfterFork();
}

} // namespace pelmbaseutil

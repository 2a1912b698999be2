// Places where a test of the manager's internals can hold a thread, inside a
// window too short to hit by chance. They exist only where
// PELMBASEUTIL_TEST_HOOKS is defined: in the copy of the manager that
// pelmbaseutil_internal_tests links. In the library itself each is an empty
// inline function, which costs nothing.
#ifndef PELMBASEUTIL_TESTHOOKS_H
#define PELMBASEUTIL_TESTHOOKS_H

#include <cstdint>

#ifdef PELMBASEUTIL_TEST_HOOKS
#include <atomic>
#endif

namespace pelmbaseutil::testhooks
{

#ifdef PELMBASEUTIL_TEST_HOOKS

// A hook a test sets; null: none.
using Hook = std::atomic<void (*)()>;

// Called by every SessionGate::Use after it has counted its call and before
// it reads the session.
inline Hook inSessionGateUse{nullptr};
// Called by SessionGate::Withdraw each time it finds a call in flight, before
// it sleeps until that call has left.
inline Hook withdrawWaits{nullptr};
// Called by a batch recovery: after it opened a buffer file, before it takes
// its lock; when it finds that lock held; once it holds the lock, before it
// reads the lines; after it appended them; and once the log is durable,
// before it removes the buffer file.
inline Hook recoveryOpened{nullptr};
inline Hook recoveryFoundHeld{nullptr};
inline Hook recoveryClaimed{nullptr};
inline Hook recoveryAppended{nullptr};
inline Hook recoveryDurable{nullptr};
// Called by a writer of a batch once it has marked in the buffer that its
// write begins, before the write; and after the write, before it empties the
// buffer.
inline Hook batchWriting{nullptr};
inline Hook batchWritten{nullptr};
// When not 0, the monotonic time in nanoseconds that a batch reads to know how
// long its first line has waited: a test holds a batch open until it writes
// it out itself.
inline std::atomic<std::int64_t> batchClock{0};
// When not 0, how many buffer files the recovery at start-up takes before its
// time counts as run out: a test sees the rest go on in the background.
inline std::atomic<int> startRecoveryBuffers{0};
// When not 0, the time in nanoseconds that the rate limits read instead of
// the time stamp's: a test moves it across an interval's end exactly.
inline std::atomic<std::int64_t> rateLimitClock{0};
// Called by a trace that a rate limit may hold back, after it read the limits
// in force and before it counts in them.
inline Hook rateLimitCounting{nullptr};
// How many sets of rate limits exist: made by a start or a reopen, freed
// once replaced and read by no call.
inline std::atomic<int> rateLimitGenerations{0};
// When not 0, the monotonic time in nanoseconds that a file refused for the
// file size limit reads to know whether a second has passed since it last
// read the limit.
inline std::atomic<std::int64_t> sizeLimitClock{0};
// When not 0, the monotonic time in nanoseconds at which the batch flusher
// looks for batches that are due: a test moves it to a batch's age exactly.
inline std::atomic<std::int64_t> batchFlusherClock{0};
// Called by the batch flusher each time it has written out the batches that
// were due.
inline Hook batchFlusherLooked{nullptr};

inline void Call(const Hook &hook)
{
    if (void (*const function)() = hook.load(std::memory_order_acquire))
    {
        function();
    }
}

inline void InSessionGateUse()
{
    Call(inSessionGateUse);
}
inline void WithdrawWaits()
{
    Call(withdrawWaits);
}
inline void RecoveryOpened()
{
    Call(recoveryOpened);
}
inline void RecoveryFoundHeld()
{
    Call(recoveryFoundHeld);
}
inline void RecoveryClaimed()
{
    Call(recoveryClaimed);
}
inline void RecoveryAppended()
{
    Call(recoveryAppended);
}
inline void RecoveryDurable()
{
    Call(recoveryDurable);
}
inline void BatchWriting()
{
    Call(batchWriting);
}
inline void BatchWritten()
{
    Call(batchWritten);
}
inline std::int64_t BatchClock(std::int64_t now)
{
    const std::int64_t set = batchClock.load(std::memory_order_relaxed);
    return set != 0 ? set : now;
}
// Whether a recovery at start-up that has taken buffers so far is out of time
// by the test's count; false without one.
inline bool StartRecoveryOutOfBuffers(int buffers)
{
    const int allowed = startRecoveryBuffers.load(std::memory_order_relaxed);
    return allowed != 0 && buffers >= allowed;
}
// The time a test set on clock, or now when it set none.
inline std::int64_t TimeOn(const std::atomic<std::int64_t> &clock, std::int64_t now)
{
    const std::int64_t set = clock.load(std::memory_order_relaxed);
    return set != 0 ? set : now;
}
inline std::int64_t RateLimitClock(std::int64_t now)
{
    return TimeOn(rateLimitClock, now);
}
inline void RateLimitCounting()
{
    Call(rateLimitCounting);
}
inline void RateLimitGenerationMade()
{
    rateLimitGenerations.fetch_add(1, std::memory_order_relaxed);
}
inline void RateLimitGenerationFreed()
{
    rateLimitGenerations.fetch_sub(1, std::memory_order_relaxed);
}
inline std::int64_t SizeLimitClock(std::int64_t now)
{
    return TimeOn(sizeLimitClock, now);
}
inline std::int64_t BatchFlusherClock(std::int64_t now)
{
    return TimeOn(batchFlusherClock, now);
}
inline void BatchFlusherLooked()
{
    Call(batchFlusherLooked);
}

#else

inline void InSessionGateUse() {}
inline void WithdrawWaits() {}
inline void RecoveryOpened() {}
inline void RecoveryFoundHeld() {}
inline void RecoveryClaimed() {}
inline void RecoveryAppended() {}
inline void RecoveryDurable() {}
inline void BatchWriting() {}
inline void BatchWritten() {}
inline std::int64_t BatchClock(std::int64_t now)
{
    return now;
}
inline bool StartRecoveryOutOfBuffers(int)
{
    return false;
}
inline std::int64_t RateLimitClock(std::int64_t now)
{
    return now;
}
inline void RateLimitCounting() {}
inline void RateLimitGenerationMade() {}
inline void RateLimitGenerationFreed() {}
inline std::int64_t SizeLimitClock(std::int64_t now)
{
    return now;
}
inline std::int64_t BatchFlusherClock(std::int64_t now)
{
    return now;
}
inline void BatchFlusherLooked() {}

#endif

} // namespace pelmbaseutil::testhooks

#endif

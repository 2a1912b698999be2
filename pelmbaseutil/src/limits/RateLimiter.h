// The rate limits of one session: per key (a sender, or a sender and a file
// module) a counter of the traces in its current interval, updated with
// atomics only, and the traces it held back that are not yet told.
//
// A trace checks one pointer while no limit is set; with limits, it looks its
// key up in a lock-free table (base/ConcurrentStringTable.h), whose entry
// caches the key's rule, null for a sender without a limit, so that the
// patterns are matched once per key. The key's first trace inserts the entry
// under the table's writer lock, once. A trace to the default destination
// from the sender its thread traced from last finds the entry without the
// table: it compares the name.
//
// A reopen that changes the limits starts a new set of entries: the old ones
// stay until the session ends, for the traces still counting in them and for
// their counts that are not told yet.
#ifndef PELMBASEUTIL_RATELIMITER_H
#define PELMBASEUTIL_RATELIMITER_H

#include "base/Clock.h"
#include "base/ConcurrentStringTable.h"
#include "base/ForkSafe.h"
#include "format/TraceLineFormat.h"
#include "limits/RateLimitRules.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pelmbaseutil
{

// Traces of one key held back and not yet told.
struct HeldBack
{
    std::string_view sender;
    // Empty for the default destination's traces.
    std::string_view fileModule;
    std::uint64_t traces = 0;
    std::uint64_t intervalMilliseconds = 0;
};

class RateLimiter
{
public:
    RateLimiter();
    RateLimiter(const RateLimiter &) = delete;
    RateLimiter &operator=(const RateLimiter &) = delete;

    // Sets the limits; a set equal to the one in force changes nothing.
    void Replace(const RateLimitSettings &settings);

    // Whether a trace of sender to fileModule (empty: the default
    // destination) at time, its time stamp, passes its limit; one that does
    // not is counted. A trace that starts a new interval of its key after
    // some were held back in the one before sets ended to them, which it
    // tells before its own line.
    bool Passes(PelmLogLevel level, std::string_view sender, std::string_view fileModule,
                const timespec &time, HeldBack &ended)
    {
        const Generation *current = current_.load(std::memory_order_acquire);
        if (__builtin_expect(current == nullptr, 1))
        {
            return true;
        }
        return PassesLimited(*current, level, sender, fileModule, time, ended);
    }

    // Calls tell(HeldBack) for each key with traces held back and not yet
    // told: those whose interval has ended at time, or with all every one.
    template <typename Tell>
    void TellUntold(bool all, const timespec &time, Tell &&tell)
    {
        const std::uint64_t now = SinceStart(time);
        ForEachKey(
            [&](std::string_view sender, std::string_view fileModule, KeyState &state)
            {
                if (!all && !Ended(state.window.load(std::memory_order_relaxed), *state.rule, now))
                {
                    return;
                }
                const std::uint64_t untold = TakeUntold(state);
                if (untold > 0)
                {
                    tell(HeldBack{sender, fileModule, untold, state.rule->intervalMilliseconds});
                }
            });
    }

    // Calls visit(fileModule, traces) with every key's count of held-back
    // traces since the session started, told or not.
    template <typename Visit>
    void ForEachHeldBack(Visit &&visit)
    {
        ForEachKey([&](std::string_view, std::string_view fileModule, KeyState &state)
                   { visit(fileModule, state.held.load(std::memory_order_relaxed)); });
    }

    // In the child of a fork, before any other thread exists there: what was
    // held back is the parent's to tell.
    void ResetAfterFork();

private:
    // The low bits of KeyState::window count the traces passed in the
    // interval (a burst is at most 1000000); the high ones hold when it
    // started, in milliseconds since the limiter was made.
    static constexpr unsigned kCountBits = 24;
    static constexpr std::uint64_t kCountMask = (std::uint64_t{1} << kCountBits) - 1;

    struct KeyState
    {
        KeyState(const RateLimitRule *keyRule, std::string_view keySender, std::uint64_t now)
            : rule(keyRule), sender(keySender), window(now << kCountBits)
        {
        }

        // Null: the key has no limit.
        const RateLimitRule *const rule;
        // For the thread's last lookup (LastDefaultKey) to compare with.
        const std::string sender;
        std::atomic<std::uint64_t> window;
        // Since the session started; told <= held.
        std::atomic<std::uint64_t> held{0};
        std::atomic<std::uint64_t> told{0};
    };

    // One set of limits and the entries counted against it.
    struct Generation
    {
        explicit Generation(const RateLimitSettings &settings);

        const RateLimitRules rules;
        // Unique in the process, across sessions, unlike its address.
        const std::uint64_t id;
        // Entries are added by traces, which see a generation as const.
        mutable ConcurrentStringTable<KeyState> toDefault;
        // Keyed by "<file module>\0<sender>".
        mutable ConcurrentStringTable<KeyState> toFileModules;
    };

    // Nanoseconds from the limiter's start to time, 0 for an earlier time.
    // Intervals are measured on the clock of the time stamps, which a trace
    // that passes reads anyway: a second clock read would cost it a tenth
    // more.
    std::uint64_t SinceStart(const timespec &time) const;
    // Whether the interval of window has ended at now, or the clock was set
    // back by more than a second since it started. Compared in nanoseconds,
    // so that only a trace that starts an interval divides.
    static bool Ended(std::uint64_t window, const RateLimitRule &rule, std::uint64_t now)
    {
        const std::uint64_t start = (window >> kCountBits) * kNanosecondsPerMillisecond;
        return now >= start + rule.intervalNanoseconds || now + kNanosecondsPerSecond < start;
    }
    bool PassesLimited(const Generation &generation, PelmLogLevel level, std::string_view sender,
                       std::string_view fileModule, const timespec &time, HeldBack &ended);
    // The entry of the key, made on its first trace, at now.
    KeyState &StateOf(const Generation &generation, std::string_view sender,
                      std::string_view fileModule, std::uint64_t now);
    // The key's first trace, out of the way of the others: matches the
    // patterns once and inserts the entry.
    __attribute__((noinline)) static KeyState &NewState(ConcurrentStringTable<KeyState> &table,
                                                        std::string_view key,
                                                        const Generation &generation,
                                                        std::string_view sender, std::uint64_t now);
    // The held-back traces not told yet, which the caller now tells.
    static std::uint64_t TakeUntold(KeyState &state);

    // Calls visit(sender, fileModule, state) for each limited key of every
    // generation, under mutex_.
    template <typename Visit>
    void ForEachKey(Visit &&visit)
    {
        const std::lock_guard<std::mutex> lock(mutex_.Get());
        for (const std::unique_ptr<Generation> &generation : generations_)
        {
            generation->toDefault.ForEachEntry(
                [&](std::string_view sender, KeyState &state)
                {
                    if (state.rule != nullptr)
                    {
                        visit(sender, std::string_view{}, state);
                    }
                });
            generation->toFileModules.ForEachEntry(
                [&](std::string_view key, KeyState &state)
                {
                    if (state.rule != nullptr)
                    {
                        const std::size_t split = key.find('\0');
                        visit(key.substr(split + 1), key.substr(0, split), state);
                    }
                });
        }
    }

    // When the limiter was made, on the time stamps' clock.
    const std::int64_t start_;
    // Null while no limit is set.
    std::atomic<const Generation *> current_{nullptr};
    // Every generation of the session, the current one last; under mutex_,
    // which traces never take.
    ForkSafe<std::mutex> mutex_;
    std::vector<std::unique_ptr<Generation>> generations_;
};

} // namespace pelmbaseutil

#endif

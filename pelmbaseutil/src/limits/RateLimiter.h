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
// Each table keeps at most kMaxKeys keys, so that senders without end (a
// request id in the name) cannot grow it without end. A later key matches
// the patterns on each of its traces and counts in the entry of its limit's
// other senders, one per limit and destination: they share its burst, and
// what it held back is told together.
//
// A reopen that changes the limits starts a new set of entries. The old set
// stays for the traces that read it before and still count in it; once the
// session gate has seen every counter of calls idle since (CallsInFlight),
// none can, and its untold counts are told and it is freed. A scheme of the
// readers' own (hazard pointers, epochs) would cost every limited trace a
// store and a fence; the gate's counters are paid for already.
#ifndef PELMBASEUTIL_RATELIMITER_H
#define PELMBASEUTIL_RATELIMITER_H

#include "base/CallsInFlight.h"
#include "base/Clock.h"
#include "base/ConcurrentStringTable.h"
#include "base/ForkSafe.h"
#include "format/TraceLineFormat.h"
#include "limits/RateLimitRules.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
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
    // The sender; for other senders, the pattern of their limit.
    std::string_view sender;
    // Empty for the default destination's traces.
    std::string_view fileModule;
    std::uint64_t traces = 0;
    std::uint64_t intervalMilliseconds = 0;
    // Of the senders past the first RateLimiter::kMaxKeys, together.
    bool otherSenders = false;
};

class RateLimiter
{
public:
    // The keys each table tracks by name: senders to the default
    // destination, and pairs of a sender and a file module.
    static constexpr std::size_t kMaxKeys = 10000;

    // calls: the calls that read the limits without a lock (every trace
    // does, inside a call the session gate counts).
    explicit RateLimiter(const CallsInFlight &calls);
    RateLimiter(const RateLimiter &) = delete;
    RateLimiter &operator=(const RateLimiter &) = delete;

    // Sets the limits; a set equal to the one in force changes nothing.
    void Replace(const RateLimitSettings &settings);
    // Whether limits that Replace replaced wait for calls still in flight.
    bool KeepsReplaced();

    // Whether a trace of sender to fileModule (empty: the default
    // destination) at time, its time stamp, passes its limit; one that does
    // not is counted. A trace that starts a new interval of its key after
    // some were held back in the one before sets ended to them, which it
    // tells before its own line, in the same call.
    bool Passes(PelmLogLevel level, std::string_view sender, std::string_view fileModule,
                const timespec &time, HeldBack &ended)
    {
        // seq_cst, after the seq_cst count of the call that holds the
        // session: see CallsInFlight. A plain load on x86-64, as acquire is.
        const Generation *current = current_.load(std::memory_order_seq_cst);
        if (__builtin_expect(current == nullptr, 1))
        {
            return true;
        }
        return PassesLimited(*current, level, sender, fileModule, time, ended);
    }

    // Calls tell(HeldBack) for each key with traces held back and not yet
    // told: those whose interval has ended at time, or with all every one.
    // Limits that were replaced and that no call can still read are told in
    // full, and freed.
    void TellUntold(bool all, const timespec &time,
                    const std::function<void(const HeldBack &)> &tell);

    // Calls visit(fileModule, traces) with every key's count of held-back
    // traces since the session started, told or not.
    template <typename Visit>
    void ForEachHeldBack(Visit &&visit)
    {
        const std::lock_guard<std::mutex> lock(mutex_.Get());
        for (const auto &[fileModule, traces] : heldBackByReplaced_)
        {
            visit(std::string_view(fileModule), traces);
        }
        ForEachGeneration(
            [&](Generation &generation)
            {
                ForEachKeyOf(generation, [&](std::string_view fileModule, KeyState &state)
                             { visit(fileModule, state.held.load(std::memory_order_relaxed)); });
            });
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
        KeyState(const RateLimitRule *keyRule, std::string_view keySender, bool others,
                 std::uint64_t start)
            : rule(keyRule), sender(keySender), otherSenders(others), window(start << kCountBits)
        {
        }

        // Null: the key has no limit.
        const RateLimitRule *const rule;
        // The sender, for the thread's last lookup (LastDefaultKey) to compare
        // with; for other senders the pattern of their limit.
        const std::string sender;
        const bool otherSenders;
        std::atomic<std::uint64_t> window;
        // Since the session started; told <= held.
        std::atomic<std::uint64_t> held{0};
        std::atomic<std::uint64_t> told{0};
    };

    // One set of limits and the entries counted against it.
    struct Generation
    {
        explicit Generation(const RateLimitSettings &settings);
        ~Generation();
        Generation(const Generation &) = delete;
        Generation &operator=(const Generation &) = delete;

        const RateLimitRules rules;
        // Unique in the process, across sessions, unlike its address.
        const std::uint64_t id;
        // Entries are added by traces, which see a generation as const.
        mutable ConcurrentStringTable<KeyState> toDefault;
        // Keyed by "<file module>\0<sender>".
        mutable ConcurrentStringTable<KeyState> toFileModules;
        // The keys past kMaxKeys with a limit, by destination and limit:
        // "<file module>\0<pattern>", the default destination's with no file
        // module. A table of their own, since a caller's sender may hold
        // any byte.
        mutable ConcurrentStringTable<KeyState> otherSenders;
        // The keys past kMaxKeys without a limit.
        mutable KeyState withoutLimit{nullptr, {}, true, 0};
    };

    // Limits a reopen replaced, until every counter of calls that may still
    // count in them has been seen idle.
    struct Replaced
    {
        std::unique_ptr<Generation> generation;
        CallsInFlight::Counters readers;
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
    // The entry the key counts in, made on its first trace, at now.
    KeyState &StateOf(const Generation &generation, std::string_view sender,
                      std::string_view fileModule, std::uint64_t now);
    // A key not in its table yet, out of the way of the others: matches the
    // patterns and inserts the entry, or finds its other senders' when the
    // table is full.
    __attribute__((noinline)) static KeyState &
    NewState(ConcurrentStringTable<KeyState> &table, std::string_view key,
             const Generation &generation, std::string_view sender, std::string_view fileModule,
             std::uint64_t now);
    // The held-back traces not told yet, which the caller now tells.
    static std::uint64_t TakeUntold(KeyState &state);
    // Under mutex_: adds what generation held back to heldBackByReplaced_.
    void KeepHeldBackOf(Generation &generation);

    // Calls visit(fileModule, state) for each limited key of generation.
    template <typename Visit>
    static void ForEachKeyOf(Generation &generation, Visit &&visit)
    {
        const auto visitLimited = [&visit](std::string_view fileModule, KeyState &state)
        {
            if (state.rule != nullptr)
            {
                visit(fileModule, state);
            }
        };
        generation.toDefault.ForEach([&](KeyState &state) { visitLimited({}, state); });
        for (ConcurrentStringTable<KeyState> *table :
             {&generation.toFileModules, &generation.otherSenders})
        {
            table->ForEachEntry([&](std::string_view key, KeyState &state)
                                { visitLimited(key.substr(0, key.find('\0')), state); });
        }
    }

    // Calls visit(generation) for every generation, the replaced ones first,
    // under mutex_.
    template <typename Visit>
    void ForEachGeneration(Visit &&visit)
    {
        for (Replaced &replaced : replaced_)
        {
            visit(*replaced.generation);
        }
        if (inForce_ != nullptr)
        {
            visit(*inForce_);
        }
    }

    const CallsInFlight &calls_;
    // When the limiter was made, on the time stamps' clock.
    const std::int64_t start_;
    // inForce_, read by traces; null while no limit is set.
    std::atomic<const Generation *> current_{nullptr};
    // The rest under mutex_, which traces never take.
    ForkSafe<std::mutex> mutex_;
    std::unique_ptr<Generation> inForce_;
    std::vector<Replaced> replaced_;
    // What the freed generations held back, by file module (empty: the
    // default destination).
    std::map<std::string, std::uint64_t, std::less<>> heldBackByReplaced_;
};

} // namespace pelmbaseutil

#endif

/*
 * Decides whether a trace passes its key's limit, and counts those held back until someone reports
 * them. Replace publishes a generation, a rule set with its own entries; a trace finds or makes
 * its entry there and updates the packed window by compare-and-swap. Held-back traces add to held,
 * and told follows as they are reported, either by the trace that opens the next interval or by
 * TellUntold. Generations stay in the list after being replaced, so entries and rule pointers in
 * use by other threads remain valid.
 */
#include "limits/RateLimiter.h"

#include "base/Clock.h"
#include "base/TestHooks.h"

namespace pelmbaseutil
{

namespace
{

std::int64_t NanosecondsOf(const timespec &time)
{
    return testhooks::RateLimitClock(std::int64_t{time.tv_sec} * kNanosecondsPerSecond +
                                     time.tv_nsec);
}

std::atomic<std::uint64_t> generationsMade{0};

} // namespace

// The entry of the last default-destination key this thread looked up, by
// its generation: a thread that traces from one sender compares its name
// instead of hashing it, which was most of what a limit cost its trace. A
// generation lives as long as its session, and its id is the current one's
// only while that session runs, so the entry is alive whenever it is used.
// Trivial and zero at the start of a thread, in the initial-exec model (one
// instruction to reach, as threadTraceRecord in fields/ThreadTraceContext.h).
struct LastDefaultKey
{
    // Zero matches no generation, as ids start at 1, so a new thread never follows the null state.
    std::uint64_t generation;
    void *state;
};
thread_local LastDefaultKey lastDefaultKey __attribute__((tls_model("initial-exec"))){};

RateLimiter::Generation::Generation(const RateLimitSettings &settings)
    : rules(settings), id(generationsMade.fetch_add(1, std::memory_order_relaxed) + 1)
{
}

RateLimiter::RateLimiter() : start_(NanosecondsOf(WallClockNow())) {}

void RateLimiter::Replace(const RateLimitSettings &settings)
{
    // Built before the lock is taken, so the mutex is not held while patterns are normalised and
    // sorted out.
    auto generation = std::make_unique<Generation>(settings);
    const std::lock_guard<std::mutex> lock(mutex_.Get());
    const Generation *current = current_.load(std::memory_order_relaxed);
    // With no current generation, only an empty set equals what is in force.
    if (current != nullptr ? current->rules.SameAs(generation->rules) : generation->rules.Empty())
    {
        return;
    }
    if (generation->rules.Empty())
    {
        current_.store(nullptr, std::memory_order_release);
        return;
    }
    // The list takes ownership before the pointer is published. Growing the vector moves the
    // unique_ptrs, not the generations, so pointers that traces hold stay good; the release store
    // pairs with the acquire load in Passes.
    generations_.push_back(std::move(generation));
    current_.store(generations_.back().get(), std::memory_order_release);
}

std::uint64_t RateLimiter::SinceStart(const timespec &time) const
{
    const std::int64_t since = NanosecondsOf(time) - start_;
    // A time stamp from before the start would wrap to a huge unsigned value, so it counts as 0.
    return since > 0 ? static_cast<std::uint64_t>(since) : 0;
}

RateLimiter::KeyState &RateLimiter::StateOf(const Generation &generation, std::string_view sender,
                                            std::string_view fileModule, std::uint64_t now)
{
    if (fileModule.empty())
    {
        LastDefaultKey &last = lastDefaultKey;
        if (last.generation == generation.id)
        {
            KeyState &cached = *static_cast<KeyState *>(last.state);
            if (cached.sender == sender)
            {
                return cached;
            }
        }
        KeyState *state = generation.toDefault.Find(sender);
        KeyState &found = state != nullptr
                              ? *state
                              : NewState(generation.toDefault, sender, generation, sender, now);
        // Senders without a limit are remembered too, so their next trace also skips the table.
        last = LastDefaultKey{generation.id, &found};
        return found;
    }
    std::string key;
    key.reserve(fileModule.size() + 1 + sender.size());
    // The separator keeps "ab" with "c" apart from "a" with "bc", and ForEachKey splits the key at
    // it again.
    key.append(fileModule).push_back('\0');
    key.append(sender);
    KeyState *state = generation.toFileModules.Find(key);
    return state != nullptr ? *state
                            : NewState(generation.toFileModules, key, generation, sender, now);
}

RateLimiter::KeyState &RateLimiter::NewState(ConcurrentStringTable<KeyState> &table,
                                             std::string_view key, const Generation &generation,
                                             std::string_view sender, std::uint64_t now)
{
    // The window starts with a count of 0, so the first trace is counted by the same path as later
    // ones.
    return table.Insert(key, generation.rules.RuleOf(sender), sender,
                        now / kNanosecondsPerMillisecond);
}

bool RateLimiter::PassesLimited(const Generation &generation, PelmLogLevel level,
                                std::string_view sender, std::string_view fileModule,
                                const timespec &time, HeldBack &ended)
{
    // Errors that are exempt leave before the lookup: they use up none of the burst and make no
    // entry.
    if (KnownLevel(level) == PELM_LOG_ERROR && !generation.rules.LimitsErrors())
    {
        return true;
    }
    const std::uint64_t now = SinceStart(time);
    KeyState &state = StateOf(generation, sender, fileModule, now);
    const RateLimitRule *rule = state.rule;
    if (rule == nullptr)
    {
        return true;
    }
    std::uint64_t window = state.window.load(std::memory_order_relaxed);
    for (;;)
    {
        // With a burst of 3 and an interval of 1000 ms, an entry made at 5000 ms passes three
        // traces and holds back the fourth; one at 6000 ms opens a new interval with its count at
        // 1.
        if (Ended(window, *rule, now))
        {
            // The first trace after the interval starts the next one and
            // tells what the last held back.
            const std::uint64_t start = now / kNanosecondsPerMillisecond;
            // A failed exchange reloads window and the loop judges it afresh, so when threads
            // race, one opens the interval and the others count within it.
            if (state.window.compare_exchange_weak(window, (start << kCountBits) | 1,
                                                   std::memory_order_relaxed))
            {
                ended = HeldBack{sender, fileModule, TakeUntold(state), rule->intervalMilliseconds};
                return true;
            }
            continue;
        }
        if ((window & kCountMask) >= rule->burst)
        {
            break;
        }
        // The count rises only from below the burst, so it never spills into the start time in the
        // high bits.
        if (state.window.compare_exchange_weak(window, window + 1, std::memory_order_relaxed))
        {
            return true;
        }
    }
    state.held.fetch_add(1, std::memory_order_relaxed);
    return false;
}

std::uint64_t RateLimiter::TakeUntold(KeyState &state)
{
    std::uint64_t told = state.told.load(std::memory_order_relaxed);
    for (;;)
    {
        const std::uint64_t held = state.held.load(std::memory_order_relaxed);
        if (held == told)
        {
            return 0;
        }
        // Moving told up to held claims the difference, so two threads never report the same
        // traces: with held 7 and told 4, the winner gets 3 and the loser looks again.
        if (state.told.compare_exchange_weak(told, held, std::memory_order_relaxed))
        {
            return held - told;
        }
    }
}

void RateLimiter::ResetAfterFork()
{
    // The mutex and tables come first, because ForEachKey below locks the one and walks the
    // others. held keeps its value, so ForEachHeldBack still includes the counts from before the
    // fork.
    mutex_.ResetAfterFork();
    for (const std::unique_ptr<Generation> &generation : generations_)
    {
        generation->toDefault.ResetAfterFork();
        generation->toFileModules.ResetAfterFork();
    }
    ForEachKey([](std::string_view, std::string_view, KeyState &state)
               { state.told.store(state.held.load(std::memory_order_relaxed)); });
}

} // namespace pelmbaseutil

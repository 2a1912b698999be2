#include "limits/RateLimiter.h"

#include "base/Clock.h"
#include "base/TestHooks.h"

#include <algorithm>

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
// generation's id is the current one's only while it is in force, and one in
// force is never freed, so the entry is alive whenever it is used; ids are
// never used again, so a new generation at a freed one's address is not
// taken for it. Trivial and zero at the start of a thread, in the
// initial-exec model (one instruction to reach, as threadTraceRecord in
// fields/ThreadTraceContext.h).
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
    testhooks::RateLimitGenerationMade();
}

RateLimiter::Generation::~Generation()
{
    testhooks::RateLimitGenerationFreed();
}

RateLimiter::RateLimiter(const CallsInFlight &calls)
    : calls_(calls), start_(NanosecondsOf(WallClockNow()))
{
}

void RateLimiter::Replace(const RateLimitSettings &settings)
{
    auto generation = std::make_unique<Generation>(settings);
    const std::lock_guard<std::mutex> lock(mutex_.Get());
    if (inForce_ != nullptr ? inForce_->rules.SameAs(generation->rules) : generation->rules.Empty())
    {
        return;
    }
    if (generation->rules.Empty())
    {
        generation.reset();
    }
    // Before the counters are read: a call seen idle after this store reads
    // the new limits.
    current_.store(generation.get(), std::memory_order_seq_cst);
    if (inForce_ != nullptr)
    {
        replaced_.push_back(Replaced{std::move(inForce_), calls_.Busy()});
    }
    inForce_ = std::move(generation);
}

bool RateLimiter::KeepsReplaced()
{
    const std::lock_guard<std::mutex> lock(mutex_.Get());
    return !replaced_.empty();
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
        if (state == nullptr)
        {
            state = &NewState(generation.toDefault, sender, generation, sender, {}, now);
            // Not remembered: it is shared, and its name, a pattern, may be
            // another sender's.
            if (state->otherSenders)
            {
                return *state;
            }
        }
        last = LastDefaultKey{generation.id, state};
        return *state;
    }
    std::string key;
    key.reserve(fileModule.size() + 1 + sender.size());
    key.append(fileModule).push_back('\0');
    key.append(sender);
    KeyState *state = generation.toFileModules.Find(key);
    return state != nullptr
               ? *state
               : NewState(generation.toFileModules, key, generation, sender, fileModule, now);
}

RateLimiter::KeyState &RateLimiter::NewState(ConcurrentStringTable<KeyState> &table,
                                             std::string_view key, const Generation &generation,
                                             std::string_view sender, std::string_view fileModule,
                                             std::uint64_t now)
{
    const RateLimitRule *rule = generation.rules.RuleOf(sender);
    const std::uint64_t start = now / kNanosecondsPerMillisecond;
    if (KeyState *state = table.InsertWithin(kMaxKeys, key, rule, sender, false, start))
    {
        return *state;
    }
    if (rule == nullptr)
    {
        return generation.withoutLimit;
    }
    std::string othersKey;
    othersKey.reserve(fileModule.size() + 1 + rule->pattern.size());
    othersKey.append(fileModule).push_back('\0');
    othersKey.append(rule->pattern);
    return generation.otherSenders.Insert(othersKey, rule, rule->pattern, true, start);
}

bool RateLimiter::PassesLimited(const Generation &generation, PelmLogLevel level,
                                std::string_view sender, std::string_view fileModule,
                                const timespec &time, HeldBack &ended)
{
    testhooks::RateLimitCounting();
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
        if (Ended(window, *rule, now))
        {
            // The first trace after the interval starts the next one and
            // tells what the last held back.
            const std::uint64_t start = now / kNanosecondsPerMillisecond;
            if (state.window.compare_exchange_weak(window, (start << kCountBits) | 1,
                                                   std::memory_order_relaxed))
            {
                ended = HeldBack{state.sender, fileModule, TakeUntold(state),
                                 rule->intervalMilliseconds, state.otherSenders};
                return true;
            }
            continue;
        }
        if ((window & kCountMask) >= rule->burst)
        {
            break;
        }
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

void RateLimiter::TellUntold(bool all, const timespec &time,
                             const std::function<void(const HeldBack &)> &tell)
{
    const std::uint64_t now = SinceStart(time);
    const std::lock_guard<std::mutex> lock(mutex_.Get());
    const auto tellKeys = [&](Generation &generation, bool everyKey)
    {
        ForEachKeyOf(generation,
                     [&](std::string_view fileModule, KeyState &state)
                     {
                         if (!everyKey &&
                             !Ended(state.window.load(std::memory_order_relaxed), *state.rule, now))
                         {
                             return;
                         }
                         const std::uint64_t untold = TakeUntold(state);
                         if (untold > 0)
                         {
                             tell(HeldBack{state.sender, fileModule, untold,
                                           state.rule->intervalMilliseconds, state.otherSenders});
                         }
                     });
    };
    const CallsInFlight::Counters busy =
        replaced_.empty() ? CallsInFlight::Counters{} : calls_.Busy();
    for (Replaced &replaced : replaced_)
    {
        replaced.readers &= busy;
        // No trace counts in it any more: what it held back is all there is.
        const bool unread = replaced.readers.none();
        tellKeys(*replaced.generation, all || unread);
        if (unread)
        {
            KeepHeldBackOf(*replaced.generation);
            replaced.generation.reset();
        }
    }
    replaced_.erase(std::remove_if(replaced_.begin(), replaced_.end(),
                                   [](const Replaced &replaced)
                                   { return replaced.generation == nullptr; }),
                    replaced_.end());
    if (inForce_ != nullptr)
    {
        tellKeys(*inForce_, all);
    }
}

void RateLimiter::KeepHeldBackOf(Generation &generation)
{
    ForEachKeyOf(generation,
                 [this](std::string_view fileModule, KeyState &state)
                 {
                     const std::uint64_t held = state.held.load(std::memory_order_relaxed);
                     if (held == 0)
                     {
                         return;
                     }
                     auto kept = heldBackByReplaced_.find(fileModule);
                     if (kept == heldBackByReplaced_.end())
                     {
                         kept = heldBackByReplaced_.emplace(std::string(fileModule), 0).first;
                     }
                     kept->second += held;
                 });
}

void RateLimiter::ResetAfterFork()
{
    mutex_.ResetAfterFork();
    ForEachGeneration(
        [](Generation &generation)
        {
            generation.toDefault.ResetAfterFork();
            generation.toFileModules.ResetAfterFork();
            generation.otherSenders.ResetAfterFork();
            ForEachKeyOf(generation, [](std::string_view, KeyState &state)
                         { state.told.store(state.held.load(std::memory_order_relaxed)); });
        });
}

} // namespace pelmbaseutil

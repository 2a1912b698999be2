#include "limits/RateLimiter.h"

#include "base/Clock.h"
#include "base/TestHooks.h"

namespace pelmbaseutil
{

namespace
{

std::int64_t LimitClockNanoseconds()
{
    return testhooks::RateLimitClock(MonotonicNanoseconds());
}

} // namespace

RateLimiter::RateLimiter() : epoch_(LimitClockNanoseconds()) {}

void RateLimiter::Replace(const RateLimitSettings &settings)
{
    auto generation = std::make_unique<Generation>(settings);
    const std::lock_guard<std::mutex> lock(mutex_.Get());
    const Generation *current = current_.load(std::memory_order_relaxed);
    if (current != nullptr ? current->rules.SameAs(generation->rules) : generation->rules.Empty())
    {
        return;
    }
    if (generation->rules.Empty())
    {
        current_.store(nullptr, std::memory_order_release);
        return;
    }
    generations_.push_back(std::move(generation));
    current_.store(generations_.back().get(), std::memory_order_release);
}

std::uint64_t RateLimiter::NowMilliseconds() const
{
    const std::int64_t since = LimitClockNanoseconds() - epoch_;
    return since > 0 ? static_cast<std::uint64_t>(since / kNanosecondsPerMillisecond) : 0;
}

RateLimiter::KeyState &RateLimiter::StateOf(const Generation &generation, std::string_view sender,
                                            std::string_view fileModule)
{
    ConcurrentStringTable<KeyState> &table =
        fileModule.empty() ? generation.toDefault : generation.toFileModules;
    std::string moduleKey;
    std::string_view key = sender;
    if (!fileModule.empty())
    {
        moduleKey.reserve(fileModule.size() + 1 + sender.size());
        moduleKey.append(fileModule).push_back('\0');
        moduleKey.append(sender);
        key = moduleKey;
    }
    if (KeyState *state = table.Find(key))
    {
        return *state;
    }
    return table.Insert(key, generation.rules.RuleOf(sender), NowMilliseconds());
}

bool RateLimiter::PassesLimited(const Generation &generation, PelmLogLevel level,
                                std::string_view sender, std::string_view fileModule,
                                HeldBack &ended)
{
    if (KnownLevel(level) == PELM_LOG_ERROR && !generation.rules.LimitsErrors())
    {
        return true;
    }
    KeyState &state = StateOf(generation, sender, fileModule);
    const RateLimitRule *rule = state.rule;
    if (rule == nullptr)
    {
        return true;
    }
    const std::uint64_t now = NowMilliseconds();
    std::uint64_t window = state.window.load(std::memory_order_relaxed);
    for (;;)
    {
        const std::uint64_t start = window >> kCountBits;
        if (now >= start + rule->intervalMilliseconds)
        {
            // The first trace after the interval starts the next one and
            // tells what the last held back.
            if (state.window.compare_exchange_weak(window, (now << kCountBits) | 1,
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
        if (state.told.compare_exchange_weak(told, held, std::memory_order_relaxed))
        {
            return held - told;
        }
    }
}

void RateLimiter::ResetAfterFork()
{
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

/*
 * Turns limit settings into a list of patterned rules plus one fallback and picks the single rule
 * that holds for a sender. The constructor normalises and orders the patterns; RuleOf matches them
 * against the keys the sender's blanks allow and turns to the fallback only when none fits.
 * RateLimiter asks once per new entry and keeps the pointer, so a rule set must outlive the
 * entries made from it and stay unchanged. SameAs lets it keep its counts when a reopen brings
 * equal limits.
 */
#include "limits/RateLimitRules.h"

#include "levels/TraceLevels.h"

#include <algorithm>
#include <chrono>

namespace pelmbaseutil
{

namespace
{

// Calls visit(key) for each key of sender: the sender with each of its first
// TraceLevels::kMaxSplits blanks made '_' in turn, or the sender itself when
// it has no blank.
template <typename Visit>
void ForEachKeyOf(std::string_view sender, Visit &&visit)
{
    std::size_t at = sender.find(' ');
    if (at == std::string_view::npos)
    {
        visit(sender);
        return;
    }
    std::string key(sender);
    for (std::size_t splits = 0; at != std::string_view::npos && splits < TraceLevels::kMaxSplits;
         ++splits, at = sender.find(' ', at + 1))
    {
        // One blank is changed at a time and put back after the visit: "A B C" gives "A_B C", then
        // "A B_C", never "A_B_C". The view passed to visit holds only during that call.
        key[at] = '_';
        visit(std::string_view(key));
        key[at] = ' ';
    }
}

bool SameRule(const RateLimitRule &a, const RateLimitRule &b)
{
    return a.pattern == b.pattern && a.burst == b.burst &&
           a.intervalMilliseconds == b.intervalMilliseconds;
}

} // namespace

RateLimitRules::RateLimitRules(const RateLimitSettings &settings)
    : limitErrors_(settings.limitErrors)
{
    std::uint64_t order = 0;
    for (const TraceRateLimit &limit : settings.limits)
    {
        RateLimitRule rule;
        rule.pattern = NormalisedPattern(limit.pattern);
        rule.burst = limit.burst;
        rule.intervalMilliseconds = static_cast<std::uint64_t>(limit.interval.count());
        rule.intervalNanoseconds =
            static_cast<std::uint64_t>(std::chrono::nanoseconds(limit.interval).count());
        // The fallback needs no order or specificity, since it never competes with a pattern; a
        // later one simply replaces an earlier one.
        if (rule.pattern.empty() || rule.pattern == kEveryKey)
        {
            rule.pattern = std::string(kEveryKey);
            everySender_ = rule;
            continue;
        }
        // Setting a pattern again makes it the last one set.
        const auto same = [&](const RateLimitRule &existing)
        { return existing.pattern == rule.pattern; };
        patterns_.erase(std::remove_if(patterns_.begin(), patterns_.end(), same), patterns_.end());
        rule.specificity = SpecificityOf(rule.pattern);
        rule.order = order++;
        patterns_.push_back(std::move(rule));
    }
}

const RateLimitRule *RateLimitRules::RuleOf(std::string_view sender) const
{
    const RateLimitRule *best = nullptr;
    ForEachKeyOf(sender,
                 [&](std::string_view key)
                 {
                     for (const RateLimitRule &rule : patterns_)
                     {
                         // best carries over from one key to the next, so the winner is the most
                         // specific match over all the sender's keys. Ranking comes first, so a
                         // rule that could not win is not matched at all.
                         const bool beats =
                             best == nullptr ||
                             rule.specificity.MoreSpecificThan(best->specificity) ||
                             (rule.specificity == best->specificity && rule.order > best->order);
                         if (beats && PatternMatches(rule.pattern, key))
                         {
                             best = &rule;
                         }
                     }
                 });
    if (best == nullptr && everySender_)
    {
        best = &*everySender_;
    }
    return best;
}

bool RateLimitRules::SameAs(const RateLimitRules &other) const
{
    const bool sameEvery = everySender_.has_value() == other.everySender_.has_value() &&
                           (!everySender_ || SameRule(*everySender_, *other.everySender_));
    // The lists are compared in order, so the same patterns set in another sequence count as
    // different limits.
    return limitErrors_ == other.limitErrors_ && sameEvery &&
           std::equal(patterns_.begin(), patterns_.end(), other.patterns_.begin(),
                      other.patterns_.end(), SameRule);
}

std::string IntervalText(std::uint64_t milliseconds)
{
    struct Unit
    {
        std::uint64_t milliseconds;
        const char *name;
    };
    // Largest first, as the first exact divisor wins: 90000 leaves a remainder for "h" and "m" and
    // gives "90s", while 1500 fits none and gives "1500ms".
    static constexpr Unit kUnits[] = {{3600 * 1000, "h"}, {60 * 1000, "m"}, {1000, "s"}};
    for (const Unit &unit : kUnits)
    {
        if (milliseconds % unit.milliseconds == 0)
        {
            return std::to_string(milliseconds / unit.milliseconds) + unit.name;
        }
    }
    return std::to_string(milliseconds) + "ms";
}

} // namespace pelmbaseutil

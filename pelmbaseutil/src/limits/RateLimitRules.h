// Which rate limit holds for a sender: the rules of DebugMgrOptions::rateLimit
// with the level patterns' matching (levels/LevelPattern.h), looked up once
// per sender.
#ifndef PELMBASEUTIL_RATELIMITRULES_H
#define PELMBASEUTIL_RATELIMITRULES_H

#include "levels/LevelPattern.h"
#include "pelmbaseutil/DebugMgrOptions.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmbaseutil
{

// What a session starts with and a reopen sets anew.
struct RateLimitSettings
{
    std::vector<TraceRateLimit> limits;
    bool limitErrors = false;
};

struct RateLimitRule
{
    std::string pattern;
    PatternSpecificity specificity;
    // When it was set, against patterns of equal specificity.
    std::uint64_t order = 0;
    std::uint64_t burst = 0;
    std::uint64_t intervalMilliseconds = 0;
    // The same, for the trace path, which compares nanoseconds.
    std::uint64_t intervalNanoseconds = 0;
};

class RateLimitRules
{
public:
    explicit RateLimitRules(const RateLimitSettings &settings);

    bool Empty() const { return patterns_.empty() && !everySender_; }
    bool LimitsErrors() const { return limitErrors_; }

    // The rule of sender, or null when none limits it.
    const RateLimitRule *RuleOf(std::string_view sender) const;

    // The same limits for every sender.
    bool SameAs(const RateLimitRules &other) const;

private:
    std::vector<RateLimitRule> patterns_;
    // The limit without a pattern (or with "*").
    std::optional<RateLimitRule> everySender_;
    bool limitErrors_ = false;
};

// "500ms", "5s", "2m", "1h": the largest of these units that divides it.
std::string IntervalText(std::uint64_t milliseconds);

} // namespace pelmbaseutil

#endif

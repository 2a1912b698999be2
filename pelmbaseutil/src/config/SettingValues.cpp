/*
 * Turns the text of a setting into numbers, levels, modes and lists. The list parsers split at
 * commas through one shared loop and hand each trimmed item to a callback, which goes down through
 * the item parsers to the number parsers, where digits are read and bounds checked. Results are
 * built in locals and handed over only at the end, so one bad item refuses the whole value and
 * leaves the caller's variable as it was. The functions share no state.
 */
#include "config/SettingValues.h"

#include "config/OptionRules.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>

namespace pelmbaseutil
{

namespace
{

// from_chars skips no blanks and takes no '+', nor a '-' for an unsigned type. It reports overflow
// through ec, and the comparison with end refuses leftovers, as in "12x".
bool ParseDigits(std::string_view text, int base, std::uint64_t &number)
{
    if (text.empty())
    {
        return false;
    }
    std::uint64_t parsed = 0;
    const char *end = text.data() + text.size();
    const std::from_chars_result result = std::from_chars(text.data(), end, parsed, base);
    if (result.ec != std::errc() || result.ptr != end)
    {
        return false;
    }
    number = parsed;
    return true;
}

// The pattern and level of one "<pattern>=<level>" item.
bool ParsePatternItem(std::string_view item, std::size_t equals, TraceLevelPattern &parsed)
{
    // equals is the first '=' of the item, so "a=b=info" has the level text "b=info" and is
    // refused. For "a=" the second substr starts at the end, which is allowed and gives an empty
    // level, refused too.
    const std::string_view pattern = WithoutSurroundingBlanks(item.substr(0, equals));
    PelmLogLevel level = PELM_LOG_INFO;
    if (pattern.empty() ||
        !ParseLevelName(WithoutSurroundingBlanks(item.substr(equals + 1)), level))
    {
        return false;
    }
    parsed = TraceLevelPattern{std::string(pattern), level};
    return true;
}

// "500ms", "5s", "2m", "1h", within the bounds.
bool ParseInterval(std::string_view text, std::chrono::milliseconds &interval)
{
    struct Unit
    {
        std::string_view name;
        std::uint64_t milliseconds;
    };
    // "ms" before "m" and "s", which it ends with.
    static constexpr Unit kUnits[] = {{"ms", 1}, {"s", 1000}, {"m", 60 * 1000}, {"h", 3600 * 1000}};
    // The first suffix that fits decides, with no second try. Were "s" tested before "ms", "500ms"
    // would leave "500m" as its count and be refused.
    for (const Unit &unit : kUnits)
    {
        if (text.size() <= unit.name.size() ||
            text.substr(text.size() - unit.name.size()) != unit.name)
        {
            continue;
        }
        std::uint64_t count = 0;
        // Dividing the bound by the unit before multiplying keeps the product below within the
        // maximum and free of overflow. A zero count is refused.
        if (!ParseWholeNumber(text.substr(0, text.size() - unit.name.size()),
                              kMaxRateLimitIntervalMilliseconds / unit.milliseconds, count) ||
            count == 0)
        {
            return false;
        }
        interval = std::chrono::milliseconds(count * unit.milliseconds);
        return true;
    }
    return false;
}

// "<burst>/<interval>".
bool ParseRateLimit(std::string_view text, TraceRateLimit &limit)
{
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos)
    {
        return false;
    }
    std::uint64_t burst = 0;
    std::chrono::milliseconds interval{0};
    if (!ParseWholeNumber(WithoutSurroundingBlanks(text.substr(0, slash)), kMaxRateLimitBurst,
                          burst) ||
        burst == 0 || !ParseInterval(WithoutSurroundingBlanks(text.substr(slash + 1)), interval))
    {
        return false;
    }
    limit.burst = burst;
    limit.interval = interval;
    return true;
}

// Calls parse(item) for each ','-separated item of text without the blanks
// around it; false as soon as one returns false.
template <typename Parse>
bool ForEachItem(std::string_view text, Parse &&parse)
{
    // The condition is <= so that an empty text, or the end of "a,", still gives one empty item.
    // For "a,", start goes 0, 2, 3, and the pass at 2 hands over the empty item, which both list
    // parsers refuse.
    for (std::size_t start = 0; start <= text.size();)
    {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view item = WithoutSurroundingBlanks(text.substr(start, comma - start));
        start = comma + 1;
        if (!parse(item))
        {
            return false;
        }
    }
    return true;
}

} // namespace

std::string_view WithoutSurroundingBlanks(std::string_view text)
{
    constexpr std::string_view kBlanks = " \t\r";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
    {
        return {};
    }
    // A non-blank byte exists here, so find_last_not_of cannot fail. The result is a view into the
    // caller's bytes, not a copy.
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool ParseLevelName(std::string_view text, PelmLogLevel &level)
{
    struct Named
    {
        std::string_view name;
        PelmLogLevel level;
    };
    static constexpr Named kLevels[] = {
        {"error", PELM_LOG_ERROR}, {"warning", PELM_LOG_WARNING}, {"info", PELM_LOG_INFO}};
    for (const Named &named : kLevels)
    {
        if (text == named.name)
        {
            level = named.level;
            return true;
        }
    }
    return false;
}

bool ParseLevelList(std::string_view text, LevelList &list)
{
    LevelList parsed;
    const bool usable = ForEachItem(text,
                                    [&parsed](std::string_view item)
                                    {
                                        const std::size_t equals = item.find('=');
                                        if (equals == std::string_view::npos)
                                        {
                                            PelmLogLevel level = PELM_LOG_INFO;
                                            if (!ParseLevelName(item, level))
                                            {
                                                return false;
                                            }
                                            // A later minimum replaces an earlier one:
                                            // "warning,*=info" ends with info. With no such item,
                                            // minimum stays without a value.
                                            parsed.minimum = level;
                                            return true;
                                        }
                                        TraceLevelPattern pattern;
                                        if (!ParsePatternItem(item, equals, pattern))
                                        {
                                            return false;
                                        }
                                        if (pattern.pattern == "*")
                                        {
                                            parsed.minimum = pattern.level;
                                        }
                                        else
                                        {
                                            parsed.patterns.push_back(std::move(pattern));
                                        }
                                        return true;
                                    });
    if (!usable)
    {
        return false;
    }
    // Replaces what list held, rather than adding to it.
    list = std::move(parsed);
    return true;
}

bool ParseRateLimitList(std::string_view text, std::vector<TraceRateLimit> &limits)
{
    std::vector<TraceRateLimit> parsed;
    const bool usable =
        ForEachItem(text,
                    [&parsed](std::string_view item)
                    {
                        TraceRateLimit limit;
                        const std::size_t equals = item.find('=');
                        if (equals != std::string_view::npos)
                        {
                            limit.pattern =
                                std::string(WithoutSurroundingBlanks(item.substr(0, equals)));
                            if (limit.pattern.empty())
                            {
                                return false;
                            }
                            // Leaves only the limit: "Billing_*=20/1s" becomes "20/1s". An item
                            // without '=' keeps the pattern a new TraceRateLimit starts with.
                            item.remove_prefix(equals + 1);
                        }
                        // Pushed first, then filled in place, which keeps the pattern set above.
                        // If the limit is refused, the half-filled entry goes away with parsed.
                        parsed.push_back(limit);
                        return ParseRateLimit(WithoutSurroundingBlanks(item), parsed.back());
                    });
    if (!usable)
    {
        return false;
    }
    limits = std::move(parsed);
    return true;
}

bool ParseWholeNumber(std::string_view text, std::uint64_t maximum, std::uint64_t &number)
{
    std::uint64_t parsed = 0;
    if (!ParseDigits(text, 10, parsed) || parsed > maximum)
    {
        return false;
    }
    number = parsed;
    return true;
}

bool ParseByteCount(std::string_view text, std::uint64_t &bytes)
{
    std::uint64_t unit = 1;
    if (!text.empty())
    {
        switch (text.back())
        {
        case 'K':
        case 'k':
            unit = std::uint64_t{1} << 10;
            break;
        case 'M':
        case 'm':
            unit = std::uint64_t{1} << 20;
            break;
        case 'G':
        case 'g':
            unit = std::uint64_t{1} << 30;
            break;
        default:
            break;
        }
    }
    // A unit of 1 means no suffix was found, so nothing is cut. A lone "K" leaves an empty text,
    // which ParseDigits refuses.
    if (unit != 1)
    {
        text.remove_suffix(1);
    }
    std::uint64_t count = 0;
    // The highest count whose product still fits 64 bits: for G it is 17179869183, so
    // "17179869184G" is refused instead of wrapping to 0. "64k" gives 64 * 1024 = 65536.
    if (!ParseWholeNumber(text, std::numeric_limits<std::uint64_t>::max() / unit, count))
    {
        return false;
    }
    bytes = count * unit;
    return true;
}

bool ParseFileMode(std::string_view text, unsigned &mode)
{
    std::uint64_t parsed = 0;
    // Base 8 with or without a leading zero: "640" and "0640" both give 416, while "680" stops at
    // the 8 and is refused.
    if (!ParseDigits(text, 8, parsed) || parsed > kMaxFileMode)
    {
        return false;
    }
    mode = static_cast<unsigned>(parsed);
    return true;
}

} // namespace pelmbaseutil

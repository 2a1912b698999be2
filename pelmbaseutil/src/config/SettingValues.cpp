#include "config/SettingValues.h"

#include "config/OptionRules.h"

#include <charconv>
#include <limits>
#include <string>

namespace pelmbaseutil
{

namespace
{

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

} // namespace

std::string_view WithoutSurroundingBlanks(std::string_view text)
{
    constexpr std::string_view kBlanks = " \t\r";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
    {
        return {};
    }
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
    for (std::size_t start = 0; start <= text.size();)
    {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view item = WithoutSurroundingBlanks(text.substr(start, comma - start));
        start = comma + 1;
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos)
        {
            PelmLogLevel level = PELM_LOG_INFO;
            if (!ParseLevelName(item, level))
            {
                return false;
            }
            parsed.minimum = level;
            continue;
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
    }
    list = std::move(parsed);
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
    if (unit != 1)
    {
        text.remove_suffix(1);
    }
    std::uint64_t count = 0;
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
    if (!ParseDigits(text, 8, parsed) || parsed > kMaxFileMode)
    {
        return false;
    }
    mode = static_cast<unsigned>(parsed);
    return true;
}

} // namespace pelmbaseutil

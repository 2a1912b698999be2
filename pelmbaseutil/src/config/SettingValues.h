// The values of settings, as the environment and settings files spell them.
// Each parser returns false, leaving its result alone, for a value it cannot
// use whole.
#ifndef PELMBASEUTIL_SETTINGVALUES_H
#define PELMBASEUTIL_SETTINGVALUES_H

#include "pelmbaseutil/DebugMgrOptions.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pelmbaseutil
{

// text without the blanks, tabs and carriage returns around it.
std::string_view WithoutSurroundingBlanks(std::string_view text);

// "error", "warning" or "info".
bool ParseLevelName(std::string_view text, PelmLogLevel &level);

// "warning,Billing_*=info": items separated by ',', each a level (the global
// minimum) or "<pattern>=<level>", blanks around items, patterns and levels
// ignored. The pattern "*" is the global minimum too.
struct LevelList
{
    std::optional<PelmLogLevel> minimum;
    std::vector<TraceLevelPattern> patterns;
};
bool ParseLevelList(std::string_view text, LevelList &list);

// "200/5s,Billing_*=20/1s": items separated by ',', each "<burst>/<interval>"
// or "<pattern>=<burst>/<interval>", blanks around items, patterns and limits
// ignored; the interval is a whole number with ms, s, m or h, within the
// bounds of config/OptionRules.h, as is the burst.
bool ParseRateLimitList(std::string_view text, std::vector<TraceRateLimit> &limits);

// Decimal digits only, at most maximum.
bool ParseWholeNumber(std::string_view text, std::uint64_t maximum, std::uint64_t &number);

// Decimal digits, optionally followed by K, M or G (either case), which
// multiply by 1024, 1024^2 and 1024^3.
bool ParseByteCount(std::string_view text, std::uint64_t &bytes);

// Octal digits, at most 0777.
bool ParseFileMode(std::string_view text, unsigned &mode);

} // namespace pelmbaseutil

#endif

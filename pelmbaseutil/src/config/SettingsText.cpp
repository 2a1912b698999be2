#include "config/SettingsText.h"

#include "config/OptionSettings.h"
#include "config/SettingValues.h"
#include "format/QuotedForLine.h"

#include <algorithm>

namespace pelmbaseutil
{

namespace
{

// Whether an unknown key may be shown: what a misspelt setting looks like
// (lower case letters, digits and '_', as short as a setting's name). Anything
// else before an '=' may be a secret that happens to hold one, such as a line
// of base64 ending in "==".
bool LooksLikeASettingName(std::string_view key)
{
    constexpr std::size_t kMaxShownKeyBytes = 32;
    const auto nameByte = [](char c)
    { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; };
    return key.size() <= kMaxShownKeyBytes && std::all_of(key.begin(), key.end(), nameByte);
}

// Applies one line that is neither blank nor a comment; a warning text when
// it is ignored, else an empty one.
std::string ApplyLine(std::string_view line, const std::string &where, DebugMgrOptions &options,
                      OptionOrigins *origins)
{
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
    {
        return "ignoring " + where + ": expected \"<setting> = <value>\"";
    }
    const std::string_view key = WithoutSurroundingBlanks(line.substr(0, equals));
    const std::string_view value = WithoutSurroundingBlanks(line.substr(equals + 1));
    const OptionSetting *setting = SettingOfFileKey(key);
    if (setting == nullptr)
    {
        const std::string named =
            LooksLikeASettingName(key)
                ? "no setting " + QuotedForLine(key)
                : "its name (" + std::to_string(key.size()) + " bytes, not shown) is no setting";
        return "ignoring " + where + ": " + named + "; the settings are " + FileKeysList();
    }
    // The line as a refusal names what it set, too.
    const std::string spelled = where + ", " + std::string(key);
    const bool applied = origins != nullptr ? origins->Apply(*setting, value, options, spelled)
                                            : ApplySetting(*setting, value, options);
    if (!applied)
    {
        return "ignoring " + spelled + ": expected " + std::string(setting->expected);
    }
    return {};
}

} // namespace

void ApplySettingsText(std::string_view text, std::string_view path, DebugMgrOptions &options,
                       const std::function<void(const std::string &)> &warn, OptionOrigins *origins)
{
    const std::string quotedPath = QuotedSettingsPath(path);
    std::size_t number = 0;
    for (std::size_t start = 0; start < text.size();)
    {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = WithoutSurroundingBlanks(text.substr(start, end - start));
        start = end + 1;
        ++number;
        if (line.empty() || line.front() == '#')
        {
            continue;
        }
        const std::string warning =
            ApplyLine(line, quotedPath + " line " + std::to_string(number), options, origins);
        if (!warning.empty())
        {
            warn(warning);
        }
    }
}

std::string QuotedSettingsPath(std::string_view path)
{
    constexpr std::size_t kShownPathBytes = 256;
    return QuotedForLine(path, kShownPathBytes);
}

} // namespace pelmbaseutil

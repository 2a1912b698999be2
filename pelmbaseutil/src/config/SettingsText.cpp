#include "config/SettingsText.h"

#include "QuotedForLine.h"
#include "config/OptionSettings.h"
#include "config/SettingValues.h"

namespace pelmbaseutil
{

namespace
{

// Applies one line that is neither blank nor a comment; a warning text when
// it is ignored, else an empty one.
std::string ApplyLine(std::string_view line, const std::string &where, DebugMgrOptions &options)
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
        return "ignoring " + where + ": no setting " + QuotedForLine(key) + "; the settings are " +
               FileKeysList();
    }
    if (!ApplySetting(*setting, value, options))
    {
        return "ignoring " + std::string(key) + " = " + QuotedForLine(value) + " in " + where +
               ": expected " + std::string(setting->expected);
    }
    return {};
}

} // namespace

void ApplySettingsText(std::string_view text, std::string_view path, DebugMgrOptions &options,
                       std::vector<std::string> &warnings)
{
    const std::string quotedPath = QuotedForLine(path);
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
        std::string warning =
            ApplyLine(line, quotedPath + " line " + std::to_string(number), options);
        if (!warning.empty())
        {
            warnings.push_back(std::move(warning));
        }
    }
}

} // namespace pelmbaseutil

// LoadDebugMgrOptionsFromEnvironment: the settings of the table in
// config/OptionSettings.h, read from NORV_TRACE_* variables; DebugMgrSettings,
// the list of those variables.
#include "pelmbaseutil/DebugMgrControl.h"

#include "OwnWarning.h"
#include "QuotedForLine.h"
#include "config/OptionSettings.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace pelmbaseutil
{

namespace
{

// This variable is not in the option table, so the check for known names, the loading and the list
// of settings each handle it on its own.
constexpr std::string_view kSettingsFileVariable = "NORV_TRACE_CONFIG";

bool IsKnownVariable(std::string_view name)
{
    if (name == kSettingsFileVariable)
    {
        return true;
    }
    for (const OptionSetting &setting : AllOptionSettings())
    {
        if (name == EnvironmentVariableOf(setting))
        {
            return true;
        }
    }
    return false;
}

// Warns about each NORV_TRACE_ variable that names no setting, a misspelt one
// most likely; false when there is one.
bool AllVariablesKnown()
{
    // Stays a flag rather than an early return, so one run warns about each unknown variable and
    // not just the first.
    bool allKnown = true;
    for (char **entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    {
        const std::string_view variable(*entry);
        // For an entry without '=' find gives npos, and substr then takes the whole entry as the
        // name.
        const std::string_view name = variable.substr(0, variable.find('='));
        // substr clamps its length, so a name shorter than the prefix compares unequal instead of
        // throwing.
        if (name.substr(0, kEnvironmentPrefix.size()) == kEnvironmentPrefix &&
            !IsKnownVariable(name))
        {
            std::string known;
            for (const OptionSetting &setting : AllOptionSettings())
            {
                known.append(EnvironmentVariableOf(setting)).append(", ");
            }
            WarnOnStandardError("ignoring " + QuotedForLine(name) + ": no such setting; the " +
                                "settings are " + known + std::string(kSettingsFileVariable));
            allKnown = false;
        }
    }
    return allKnown;
}

} // namespace

// A refused variable does not stop the rest: the loop goes on, and false only tells the caller
// that something in the environment was ignored. Settings applied before or after it stay in
// options.
bool LoadDebugMgrOptionsFromEnvironment(DebugMgrOptions &options)
{
    bool allUsed = AllVariablesKnown();
    for (const OptionSetting &setting : AllOptionSettings())
    {
        const std::string variable = EnvironmentVariableOf(setting);
        const char *value = std::getenv(variable.c_str());
        // A variable set to nothing counts as unset: the option keeps the value the caller passed
        // in, and no warning is written.
        if (value == nullptr || *value == '\0')
        {
            continue;
        }
        if (!ApplySetting(setting, value, options))
        {
            WarnOnStandardError("ignoring " + variable + "=" + QuotedForLine(value) +
                                ": expected " + std::string(setting.expected));
            allUsed = false;
        }
    }
    // getenv needs a zero-terminated name, which a string_view does not promise, hence the
    // temporary string. The path is only stored here, so a file that cannot be read does not
    // change the result of this function.
    if (const char *path = std::getenv(std::string(kSettingsFileVariable).c_str());
        path != nullptr && *path != '\0')
    {
        options.settingsFile = path;
    }
    return allUsed;
}

// Built from the same table that loading walks, so a setting added there is listed here too; the
// settings file comes last.
std::vector<DebugMgrSetting> DebugMgrSettings()
{
    std::vector<DebugMgrSetting> settings;
    for (const OptionSetting &setting : AllOptionSettings())
    {
        settings.push_back({EnvironmentVariableOf(setting), std::string(setting.expected)});
    }
    settings.push_back({std::string(kSettingsFileVariable),
                        "a settings file, one setting a line, read over the other settings"});
    return settings;
}

} // namespace pelmbaseutil

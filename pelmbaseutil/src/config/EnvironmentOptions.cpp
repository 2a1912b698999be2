// LoadDebugMgrOptionsFromEnvironment: the settings of the table in
// config/OptionSettings.h, read from NORV_TRACE_* variables; DebugMgrSettings,
// the list of those variables.
#include "pelmbaseutil/DebugMgrOptions.h"

#include "config/OptionOrigins.h"
#include "config/OptionSettings.h"
#include "config/ReadWarnings.h"
#include "destinations/stream/StandardErrorLines.h"
#include "format/QuotedForLine.h"
#include "manager/ManagerState.h"

#include <sys/auxv.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string_view>
#include <utility>

namespace pelmbaseutil
{

namespace
{

constexpr std::string_view kSettingsFileVariable = "NORV_TRACE_CONFIG";
// An unknown variable's name is shown, cut to this: the longest setting's
// name and a misspelling fit.
constexpr std::size_t kShownNameBytes = 64;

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

// The names of the NORV_TRACE_ variables of the environment, each once as
// the environment holds it.
template <typename Visit>
void ForEachTraceVariable(Visit visit)
{
    for (char **entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    {
        const std::string_view variable(*entry);
        const std::string_view name = variable.substr(0, variable.find('='));
        if (name.substr(0, kEnvironmentPrefix.size()) == kEnvironmentPrefix)
        {
            visit(name);
        }
    }
}

// Warns about each NORV_TRACE_ variable that names no setting, a misspelt one
// most likely, by its name only: its value may be anything.
void WarnAboutUnknownVariables(WarningsOfOneRead &warnings)
{
    ForEachTraceVariable(
        [&warnings](std::string_view name)
        {
            if (IsKnownVariable(name))
            {
                return;
            }
            std::string known;
            for (const OptionSetting &setting : AllOptionSettings())
            {
                known.append(EnvironmentVariableOf(setting)).append(", ");
            }
            warnings.Warn("ignoring " + QuotedForLine(name, kShownNameBytes) +
                          ": no such setting; the settings are " + known +
                          std::string(kSettingsFileVariable));
        });
}

// In a set-user-ID, set-group-ID or capability-holding process the
// environment is the caller's, who must not choose where a privileged
// process writes nor which file it reads: every NORV_TRACE_ variable is
// ignored, with one warning when there is any. False when there was.
bool IgnoreEveryVariable()
{
    std::size_t ignored = 0;
    ForEachTraceVariable([&ignored](std::string_view) { ++ignored; });
    if (ignored > 0)
    {
        WarnOnStandardError("ignoring " + std::to_string(ignored) +
                            " NORV_TRACE_ variables: the process runs with privileges that its "
                            "caller does not have (secure execution)");
    }
    return ignored == 0;
}

// Keeps where options came from for the next InitDebugMgr, whose refusals
// name them so.
void KeepOrigins(OptionOrigins origins)
{
    ManagerState &state = TheManagerState();
    const std::lock_guard<std::mutex> lock(state.controlMutex.Get());
    state.environmentOrigins = std::move(origins);
}

} // namespace

bool LoadDebugMgrOptionsFromEnvironment(DebugMgrOptions &options)
{
    if (::getauxval(AT_SECURE) != 0)
    {
        KeepOrigins(OptionOrigins());
        return IgnoreEveryVariable();
    }
    WarningsOfOneRead warnings("the NORV_TRACE_ variables");
    WarnAboutUnknownVariables(warnings);
    OptionOrigins origins;
    for (const OptionSetting &setting : AllOptionSettings())
    {
        const std::string variable = EnvironmentVariableOf(setting);
        // secure_getenv: a secure-execution process reads none, by the C
        // library's own test too.
        const char *value = ::secure_getenv(variable.c_str());
        if (value == nullptr || *value == '\0')
        {
            continue;
        }
        if (!origins.Apply(setting, value, options, variable))
        {
            warnings.Warn("ignoring " + variable + "=" + ShownValue(value) + ": expected " +
                          std::string(setting.expected));
        }
    }
    if (const char *path = ::secure_getenv(std::string(kSettingsFileVariable).c_str());
        path != nullptr && *path != '\0')
    {
        options.settingsFile = path;
    }
    KeepOrigins(std::move(origins));
    return warnings.Count() == 0;
}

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

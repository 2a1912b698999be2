// The settings that the environment and settings files may give, one row
// each: a row names the setting, says what its value must look like and sets
// the options from a value. The setting NAME is the variable NORV_TRACE_NAME
// and the settings file's "name". Adding a setting is adding a row.
#ifndef PELMBASEUTIL_OPTIONSETTINGS_H
#define PELMBASEUTIL_OPTIONSETTINGS_H

#include "pelmbaseutil/DebugMgrOptions.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmbaseutil
{

struct OptionSetting
{
    // Upper case, with '_' between words: "MAX_OPEN_FILES".
    std::string_view name;
    // What a usable value looks like, for the warning about one that is not.
    std::string_view expected;
    // Sets options from value, all or nothing; false for a value it cannot
    // use, leaving options as they were.
    bool (*apply)(std::string_view value, DebugMgrOptions &options);
};

// Every row, in the order the documentation lists them.
struct OptionSettingRows
{
    const OptionSetting *first;
    const OptionSetting *last;
    const OptionSetting *begin() const { return first; }
    const OptionSetting *end() const { return last; }
};
OptionSettingRows AllOptionSettings();

inline constexpr std::string_view kEnvironmentPrefix = "NORV_TRACE_";

// "NORV_TRACE_MAX_OPEN_FILES"; "max_open_files".
std::string EnvironmentVariableOf(const OptionSetting &setting);
std::string FileKeyOf(const OptionSetting &setting);

// The row of a settings file's key, or null.
const OptionSetting *SettingOfFileKey(std::string_view key);

// "destination, folder, level, ...", for the warning about an unknown name.
std::string FileKeysList();

// A variable's value that cannot be used, as its warning shows it: its first
// kShownValueBytes quoted (QuotedForLine.h), then "..." when there are more.
// A value in the wrong place may be a secret, or huge; a settings file's
// warnings show nothing of a value (config/SettingsText.h).
inline constexpr std::size_t kShownValueBytes = 32;
std::string ShownValue(std::string_view value);

// Applies value through setting, refusing a value that is empty or holds a
// zero byte, which no setting can use.
bool ApplySetting(const OptionSetting &setting, std::string_view value, DebugMgrOptions &options);

} // namespace pelmbaseutil

#endif

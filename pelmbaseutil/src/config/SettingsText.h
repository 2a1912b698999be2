// The text of a settings file: "<setting> = <value>" lines, comments and
// blank lines (the syntax is documented at DebugMgrOptions::settingsFile).
#ifndef PELMBASEUTIL_SETTINGSTEXT_H
#define PELMBASEUTIL_SETTINGSTEXT_H

#include "pelmbaseutil/DebugMgrOptions.h"

#include <functional>
#include <string>
#include <string_view>

namespace pelmbaseutil
{

// Applies the settings of text, from the file at path, to options, line by
// line. Each line that is ignored gives warn one text, naming path and the
// line's number, and the key when it looks like a setting's name; at most
// ShownValue() of a bad value, and nothing of an unknown key's value.
void ApplySettingsText(std::string_view text, std::string_view path, DebugMgrOptions &options,
                       const std::function<void(const std::string &)> &warn);

} // namespace pelmbaseutil

#endif

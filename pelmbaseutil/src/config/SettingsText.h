// The text of a settings file: "<setting> = <value>" lines, comments and
// blank lines (the syntax is documented at DebugMgrOptions::settingsFile).
#ifndef PELMBASEUTIL_SETTINGSTEXT_H
#define PELMBASEUTIL_SETTINGSTEXT_H

#include "pelmbaseutil/DebugMgrControl.h"

#include <string>
#include <string_view>
#include <vector>

namespace pelmbaseutil
{

// Applies the settings of text, from the file at path, to options, line by
// line. Each line that is ignored adds one warning text, naming path and the
// line's number.
void ApplySettingsText(std::string_view text, std::string_view path, DebugMgrOptions &options,
                       std::vector<std::string> &warnings);

} // namespace pelmbaseutil

#endif

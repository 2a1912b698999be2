// The text of a settings file: "<setting> = <value>" lines, comments and
// blank lines (the syntax is documented at DebugMgrOptions::settingsFile).
#ifndef PELMBASEUTIL_SETTINGSTEXT_H
#define PELMBASEUTIL_SETTINGSTEXT_H

#include "config/OptionOrigins.h"
#include "pelmbaseutil/DebugMgrOptions.h"

#include <functional>
#include <string>
#include <string_view>

namespace pelmbaseutil
{

// Applies the settings of text, from the file at path, to options, line by
// line, recording in origins (when not null) what each line set. Each line
// that is ignored gives warn one text, naming path, the line's number and
// the key (an unknown one only when it looks like a setting's name), never
// anything of its value: a file named by mistake may hold secrets.
void ApplySettingsText(std::string_view text, std::string_view path, DebugMgrOptions &options,
                       const std::function<void(const std::string &)> &warn,
                       OptionOrigins *origins = nullptr);

// path as the manager's lines name a settings file: quoted, at most its
// first 256 bytes.
std::string QuotedSettingsPath(std::string_view path);

} // namespace pelmbaseutil

#endif

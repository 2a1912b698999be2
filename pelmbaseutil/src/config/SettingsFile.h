// Reading a settings file (DebugMgrOptions::settingsFile), at start-up and
// again on every reopen, from whatever thread asks.
#ifndef PELMBASEUTIL_SETTINGSFILE_H
#define PELMBASEUTIL_SETTINGSFILE_H

#include "config/OptionOrigins.h"
#include "pelmbaseutil/DebugMgrOptions.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmbaseutil
{

inline constexpr std::size_t kMaxSettingsFileBytes = 64 * 1024;

// Applies the settings of the file at path to options, recording in origins
// (when not null) what each line set, with one warning line on standard
// error for each line it ignores, up to WarningsOfOneRead's bound. False,
// after one warning line that ends with consequence, when the file cannot be
// read: options are left as they were.
bool ApplySettingsFile(const std::string &path, DebugMgrOptions &options,
                       std::string_view consequence, OptionOrigins *origins = nullptr);

} // namespace pelmbaseutil

#endif

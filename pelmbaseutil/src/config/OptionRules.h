// The rules that options must keep for InitDebugMgr to start a session, in
// one place: InitDebugMgr refuses what code set against them, and the
// settings (config/OptionSettings.cpp) turn away a value against the same
// bounds before it reaches the options.
#ifndef PELMBASEUTIL_OPTIONRULES_H
#define PELMBASEUTIL_OPTIONRULES_H

#include "pelmbaseutil/DebugMgrOptions.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace pelmbaseutil
{

// The buffer of each batched file is allocated whole.
inline constexpr std::uint64_t kMaxBatchBytes = std::uint64_t{64} << 20;
// Rotation walks every kept file.
inline constexpr std::uint64_t kMaxKeptFiles = 1000;
// The most recent lines a destination keeps back for its next error line.
inline constexpr std::uint64_t kMaxRecentLines = 10000;
// Permissions only: no set-user-ID, set-group-ID or sticky bit.
inline constexpr unsigned kMaxFileMode = 0777;
// A rate limit counts its burst in 24 bits of one atomic word
// (limits/RateLimiter.h).
inline constexpr std::uint64_t kMaxRateLimitBurst = 1000000;
inline constexpr std::uint64_t kMaxRateLimitIntervalMilliseconds = 24 * 3600 * 1000;

// An APP-NAME as a syslog header carries it, so that none is cut or altered
// on the way: at most 48 printable ASCII characters without blanks.
bool IsSyslogAppName(std::string_view name);

// Why options cannot start a session, as format/StartRefusal.h writes it
// ("file.maxOpenFiles 0: must be at least 1"); empty when they can. What is left
// to refuse is what only opening shows: a destination file or folder that
// cannot be opened.
std::string RefusalOf(const DebugMgrOptions &options);

} // namespace pelmbaseutil

#endif

// The PRI of a syslog message: its facility (SyslogFacility, in
// DebugMgrControl.h) and its severity, which comes from the trace's level.
#ifndef PELMBASEUTIL_SYSLOG_SYSLOGPRIORITY_H
#define PELMBASEUTIL_SYSLOG_SYSLOGPRIORITY_H

#include "pelmbaseutil/DebugMgrOptions.h"

#include <optional>
#include <string_view>

namespace pelmbaseutil
{

inline constexpr SyslogFacility kDefaultSyslogFacility = SyslogFacility::User;

// "kern", "user", "mail", "daemon", "auth", "syslog", "lpr", "news", "uucp",
// "cron", "authpriv", "ftp", "local0" to "local7", in lower case as
// syslog(3) writes them; nothing for any other name.
std::optional<SyslogFacility> ParseSyslogFacility(std::string_view name);

std::string_view SyslogFacilityName(SyslogFacility facility);

// err (3) for errors, warning (4) for warnings, info (6) for information;
// levels outside the known range count as the nearest known one.
int SyslogSeverity(PelmLogLevel level);

// facility * 8 + severity.
int SyslogPri(SyslogFacility facility, PelmLogLevel level);

} // namespace pelmbaseutil

#endif

// The PRI of a syslog message: its facility and its severity, which comes
// from the trace's level.
#ifndef PELMBASEUTIL_SYSLOG_SYSLOGPRIORITY_H
#define PELMBASEUTIL_SYSLOG_SYSLOGPRIORITY_H

#include "debugmgr/PelmDebugMgr.h"

#include <optional>
#include <string_view>

namespace pelmbaseutil
{

// The facilities by their codes, named as syslog(3) names them.
enum class SyslogFacility : int
{
    Kern = 0,
    User = 1,
    Mail = 2,
    Daemon = 3,
    Auth = 4,
    Syslog = 5,
    Lpr = 6,
    News = 7,
    Uucp = 8,
    Cron = 9,
    AuthPriv = 10,
    Ftp = 11,
    Local0 = 16,
    Local1 = 17,
    Local2 = 18,
    Local3 = 19,
    Local4 = 20,
    Local5 = 21,
    Local6 = 22,
    Local7 = 23
};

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

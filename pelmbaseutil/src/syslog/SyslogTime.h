// Time stamps of syslog messages, as RFC 3339 writes them with microseconds:
//     2026-12-22T15:04:05.123456+01:00   (local time and its UTC offset)
//     2026-12-22T14:04:05.123456Z        (UTC)
#ifndef PELMBASEUTIL_SYSLOG_SYSLOGTIME_H
#define PELMBASEUTIL_SYSLOG_SYSLOGTIME_H

#include <chrono>
#include <cstddef>
#include <string>

namespace pelmbaseutil
{

enum class SyslogTimeZone
{
    Local,
    Utc
};

// The longest time stamp AppendRfc3339Time writes for years 0 to 9999.
inline constexpr std::size_t kMaxRfc3339TimeBytes = 32;

void AppendRfc3339Time(std::string &out, std::chrono::system_clock::time_point time,
                       SyslogTimeZone zone);

} // namespace pelmbaseutil

#endif

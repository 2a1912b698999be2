// Time stamps of syslog messages, as RFC 3339 writes them with microseconds:
//     2026-12-22T15:04:05.123456+01:00   (local time and its UTC offset)
//     2026-12-22T14:04:05.123456Z        (UTC)
// Worked out without the C library's time zone lock (CalendarTime.h), so the
// sending thread holds nothing that a fork could leave locked.
#ifndef PELMBASEUTIL_SYSLOG_SYSLOGTIME_H
#define PELMBASEUTIL_SYSLOG_SYSLOGTIME_H

#include "TimeStamp.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace pelmbaseutil
{

// The longest time stamp AppendRfc3339Time writes for years 0 to 9999.
inline constexpr std::size_t kMaxRfc3339TimeBytes = kMaxTimeStampLength;

void AppendRfc3339Time(std::string &out, std::chrono::system_clock::time_point time, TimeZone zone);

} // namespace pelmbaseutil

#endif

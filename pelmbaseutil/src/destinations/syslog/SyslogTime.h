// Time stamps of syslog messages, as RFC 3339 writes them with microseconds:
//     2026-12-22T15:04:05.123456+01:00   (local time and its UTC offset)
//     2026-12-22T14:04:05.123456Z        (UTC)
// or as syslog(3) writes them on a local socket, to the second, without the
// year or the zone, the day of the month padded with a blank:
//     Dec 22 15:04:05
//     Jan  5 07:08:09
// Worked out without the C library's time zone lock (CalendarTime.h), so the
// sending thread holds nothing that a fork could leave locked.
#ifndef PELMBASEUTIL_SYSLOG_SYSLOGTIME_H
#define PELMBASEUTIL_SYSLOG_SYSLOGTIME_H

#include "format/TimeStamp.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace pelmbaseutil
{

// The longest time stamp AppendRfc3339Time writes for years 0 to 9999.
inline constexpr std::size_t kMaxRfc3339TimeBytes = kMaxTimeStampLength;

void AppendRfc3339Time(std::string &out, std::chrono::system_clock::time_point time, TimeZone zone);

// "Mmm dd hh:mm:ss": always 15 bytes, the month's English abbreviation.
inline constexpr std::size_t kRfc3164TimeBytes = 15;

void AppendRfc3164Time(std::string &out, std::chrono::system_clock::time_point time, TimeZone zone);

} // namespace pelmbaseutil

#endif

// The time stamps of trace lines and syslog messages: by default
// "2026-12-22 15:04:05.123", local time to the millisecond; in other styles
// with microseconds, in UTC, with the offset from UTC, or as RFC 3339 writes
// it ("2026-12-22T15:04:05.123456+01:00").
#ifndef PELMBASEUTIL_TIMESTAMP_H
#define PELMBASEUTIL_TIMESTAMP_H

#include "pelmbaseutil/DebugMgrOptions.h"

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

namespace pelmbaseutil
{

struct TimeStampStyle
{
    TimeZone zone = TimeZone::Local;
    // Between the date and the time: a blank, or RFC 3339's 'T'.
    char dateTimeSeparator = ' ';
    // Digits of the second's fraction: 3 or 6.
    int fractionDigits = 3;
    // The offset from UTC after the time: "+01:00", or "Z" in UTC. Offsets
    // are whole minutes (the seconds of historic local mean times are left
    // out of the offset, not out of the time).
    bool offset = false;

    bool operator==(const TimeStampStyle &other) const
    {
        return zone == other.zone && dateTimeSeparator == other.dateTimeSeparator &&
               fractionDigits == other.fractionDigits && offset == other.offset;
    }
};

// RFC 3339 with microseconds and the offset.
constexpr TimeStampStyle Rfc3339Style(TimeZone zone)
{
    return TimeStampStyle{zone, 'T', 6, true};
}

// The length of the default style's time stamp, and the longest of any style
// for years 0 to 9999.
constexpr std::size_t kTimeStampLength = 23;
constexpr std::size_t kMaxTimeStampLength = 32;

// The time stamp of time. Each thread keeps the text of the last one it
// formatted in the last style it used, so the calendar is worked out once a
// second per thread and the fraction once a millisecond (or microsecond). The
// view stays valid until the thread's next call. Fork-safe (see
// CalendarTime.h).
std::string_view TimeStampOf(const timespec &time, const TimeStampStyle &style = TimeStampStyle());

// The same as a string, for texts that outlive the next call.
std::string TimeStampText(const timespec &time, const TimeStampStyle &style = TimeStampStyle());

} // namespace pelmbaseutil

#endif

/*
 * Appends a time to a message in one of two styles. Both first split the time point into whole
 * seconds and a non-negative fraction; the RFC 3339 style leaves the formatting to TimeStampOf,
 * while the RFC 3164 style uses only the seconds and lays out the fields here.
 */
#include "destinations/syslog/SyslogTime.h"

#include "format/CalendarTime.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace pelmbaseutil
{

namespace
{

constexpr std::array<std::string_view, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Whole seconds rounded down, so that times before 1970 keep a non-negative
// fraction.
timespec StampOf(std::chrono::system_clock::time_point time)
{
    using std::chrono::duration_cast;
    using std::chrono::nanoseconds;
    using std::chrono::seconds;
    const auto sinceEpoch = duration_cast<nanoseconds>(time.time_since_epoch());
    auto wholeSeconds = duration_cast<seconds>(sinceEpoch);
    // The cast rounds toward zero. For -0.25 s it gives 0, which is too late, so the second
    // becomes -1 and the fraction 750000000 ns.
    if (wholeSeconds > sinceEpoch)
    {
        wholeSeconds -= seconds(1);
    }
    timespec stamp{};
    stamp.tv_sec = static_cast<time_t>(wholeSeconds.count());
    stamp.tv_nsec = static_cast<long>((sinceEpoch - wholeSeconds).count());
    return stamp;
}

// Takes 0 to 99: 5 padded with a blank gives " 5", 7 padded with '0' gives "07".
void AppendTwoDigits(std::string &out, int value, char padding)
{
    out += value < 10 ? padding : static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
}

} // namespace

void AppendRfc3339Time(std::string &out, std::chrono::system_clock::time_point time, TimeZone zone)
{
    out.append(TimeStampOf(StampOf(time), Rfc3339Style(zone)));
}

void AppendRfc3164Time(std::string &out, std::chrono::system_clock::time_point time, TimeZone zone)
{
    const time_t second = StampOf(time).tv_sec;
    // The offset is looked up for this very second, since daylight saving changes it over the
    // year, and is added before the split into fields so that the day and month shift too.
    const long offset = zone == TimeZone::Local ? LocalOffsetAt(second) : 0;
    const CalendarTime calendar = CalendarOf(static_cast<std::int64_t>(second) + offset);
    // Months count from 1, so 12 picks index 11, "Dec".
    out += kMonthNames[static_cast<std::size_t>(calendar.month - 1)];
    out += ' ';
    AppendTwoDigits(out, calendar.day, ' ');
    out += ' ';
    AppendTwoDigits(out, calendar.hour, '0');
    out += ':';
    AppendTwoDigits(out, calendar.minute, '0');
    out += ':';
    AppendTwoDigits(out, calendar.second, '0');
}

} // namespace pelmbaseutil

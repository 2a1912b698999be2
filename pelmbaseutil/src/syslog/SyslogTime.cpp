#include "syslog/SyslogTime.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace pelmbaseutil
{

void AppendRfc3339Time(std::string &out, std::chrono::system_clock::time_point time,
                       SyslogTimeZone zone)
{
    using std::chrono::duration_cast;
    using std::chrono::microseconds;
    using std::chrono::seconds;
    // Whole seconds rounded down, so that times before 1970 keep a
    // non-negative fraction.
    const auto sinceEpoch = duration_cast<microseconds>(time.time_since_epoch());
    auto wholeSeconds = duration_cast<seconds>(sinceEpoch);
    if (wholeSeconds > sinceEpoch)
    {
        wholeSeconds -= seconds(1);
    }
    const long fraction = static_cast<long>((sinceEpoch - wholeSeconds).count());
    const std::time_t clock = static_cast<std::time_t>(wholeSeconds.count());
    std::tm parts{};
    if (zone == SyslogTimeZone::Utc)
    {
        gmtime_r(&clock, &parts);
    }
    else
    {
        localtime_r(&clock, &parts);
    }
    char text[64];
    int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06ld",
                               parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                               parts.tm_min, parts.tm_sec, fraction);
    if (zone == SyslogTimeZone::Utc)
    {
        text[length++] = 'Z';
    }
    else
    {
        // RFC 3339 offsets are whole minutes; the seconds of historic local
        // mean times are dropped.
        const long offsetMinutes = parts.tm_gmtoff / 60;
        const long magnitude = std::labs(offsetMinutes);
        length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length),
                                "%c%02ld:%02ld", offsetMinutes < 0 ? '-' : '+', magnitude / 60,
                                magnitude % 60);
    }
    out.append(text, static_cast<std::size_t>(length));
}

} // namespace pelmbaseutil

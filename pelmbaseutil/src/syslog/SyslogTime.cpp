/*
 * Splits a clock's time point into whole seconds and a nanosecond fraction, and appends the stamp
 * made from them.
 */
#include "syslog/SyslogTime.h"

namespace pelmbaseutil
{

void AppendRfc3339Time(std::string &out, std::chrono::system_clock::time_point time, TimeZone zone)
{
    using std::chrono::duration_cast;
    using std::chrono::nanoseconds;
    using std::chrono::seconds;
    // Whole seconds rounded down, so that times before 1970 keep a
    // non-negative fraction.
    const auto sinceEpoch = duration_cast<nanoseconds>(time.time_since_epoch());
    auto wholeSeconds = duration_cast<seconds>(sinceEpoch);
    if (wholeSeconds > sinceEpoch)
    {
        // A quarter second before 1970 truncates to 0 s; stepping back gives -1 s and 750000000
        // ns.
        wholeSeconds -= seconds(1);
    }
    timespec stamp{};
    stamp.tv_sec = static_cast<time_t>(wholeSeconds.count());
    stamp.tv_nsec = static_cast<long>((sinceEpoch - wholeSeconds).count());
    out.append(TimeStampOf(stamp, Rfc3339Style(zone)));
}

} // namespace pelmbaseutil

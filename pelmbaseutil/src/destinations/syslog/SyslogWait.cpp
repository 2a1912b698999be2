/*
 * Sleeps in poll in short slices, reading the stop time afresh before each one.
 */
#include "destinations/syslog/SyslogWait.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>

namespace pelmbaseutil
{

bool WaitForSocket(int fd, short events, SyslogClock::time_point limit, const SyslogStopTime &stop)
{
    for (;;)
    {
        const SyslogClock::time_point now = SyslogClock::now();
        const SyslogClock::time_point until = std::min(limit, stop.Get());
        if (now >= until)
        {
            return false;
        }
        const auto slice = std::min<SyslogClock::duration>(until - now, kSyslogWaitSlice);
        // Rounded up: a remainder of 0.4 ms would otherwise become a timeout of 0 and the loop
        // would spin.
        const int timeout =
            static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count());
        pollfd entry{fd, events, 0};
        const int ready = poll(&entry, 1, timeout);
        if (ready > 0)
        {
            // POLLERR and POLLHUP count as ready too, so the caller's next socket call has to find
            // the error.
            return true;
        }
        if (ready < 0 && errno != EINTR)
        {
            return false;
        }
    }
}

std::string SystemErrorText(int error)
{
    char buffer[256];
    // The returned pointer need not point into buffer.
    return strerror_r(error, buffer, sizeof buffer);
}

} // namespace pelmbaseutil

// Waiting on a socket of the syslog client's sending thread, in slices that
// look again at the stop time, which the shut-down may move nearer.
#ifndef PELMBASEUTIL_SYSLOG_SYSLOGWAIT_H
#define PELMBASEUTIL_SYSLOG_SYSLOGWAIT_H

#include "destinations/syslog/SyslogConnection.h"

#include <string>

namespace pelmbaseutil
{

// How long a wait sleeps at most before it looks at the stop time again.
inline constexpr std::chrono::milliseconds kSyslogWaitSlice{50};

// Waits until fd has one of events (poll's), the limit passes or the stop
// time passes. True when fd is ready.
bool WaitForSocket(int fd, short events, SyslogClock::time_point limit, const SyslogStopTime &stop);

// The system's words for an errno value.
std::string SystemErrorText(int error);

} // namespace pelmbaseutil

#endif

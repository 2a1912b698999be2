// Calendar time for time stamps, worked out without the C library's time
// zone lock on the trace path.
//
// localtime_r takes a lock of the C library that fork() leaves as it was: a
// child forked while another thread was inside localtime_r waits for that
// lock for ever. So the manager asks the C library only for the offset of
// local time from UTC, at most once per quarter of an hour of UTC (time zones
// change their offset only on quarter hours), in a region that fork() waits
// for (ForkExclusion.h), and turns seconds into calendar fields itself.
#ifndef PELMBASEUTIL_CALENDARTIME_H
#define PELMBASEUTIL_CALENDARTIME_H

#include <cstdint>
#include <ctime>

namespace pelmbaseutil
{

struct CalendarTime
{
    int year;
    int month;  // 1 to 12
    int day;    // 1 to 31
    int hour;   // 0 to 23
    int minute; // 0 to 59
    int second; // 0 to 59
};

// The proleptic Gregorian calendar fields of seconds since 1970-01-01 00:00.
CalendarTime CalendarOf(std::int64_t seconds);

// Seconds east of UTC of local time at the second utcSecond.
long LocalOffsetAt(time_t utcSecond);

// Before a fork: makes sure the cache is built, waiting for a thread that
// is building it. A child forked while the cache was half built would wait
// for ever for the parent's thread to finish it.
void PrepareLocalOffsetForFork();

// In the child of a fork: frees the cache's lock from the parent's threads.
void ResetLocalOffsetAfterFork();

} // namespace pelmbaseutil

#endif

// The clocks the manager reads on the trace path.
#ifndef PELMBASEUTIL_CLOCK_H
#define PELMBASEUTIL_CLOCK_H

#include <cstdint>
#include <ctime>

namespace pelmbaseutil
{

// Nanoseconds of a coarse monotonic clock (a few milliseconds of resolution,
// read without a system call): for the manager's own deadlines, such as
// retrying an open once a second or writing a batch out after 100 ms.
std::int64_t MonotonicNanoseconds();

constexpr std::int64_t kNanosecondsPerMillisecond = 1000 * 1000;
constexpr std::int64_t kNanosecondsPerSecond = 1000 * kNanosecondsPerMillisecond;

// The wall-clock time now, for time stamps.
timespec WallClockNow();

} // namespace pelmbaseutil

#endif

/*
 * Reads the system's coarse monotonic and real-time clocks, folding the first into a single count
 * of nanoseconds.
 */
#include "base/Clock.h"

namespace pelmbaseutil
{

std::int64_t MonotonicNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}

timespec WallClockNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

} // namespace pelmbaseutil

// The time stamp that starts every trace line: "2026-12-22 15:04:05.123",
// local time to the millisecond.
#ifndef PELMBASEUTIL_TIMESTAMP_H
#define PELMBASEUTIL_TIMESTAMP_H

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

namespace pelmbaseutil
{

constexpr std::size_t kTimeStampLength = 23;

// The time stamp of time. Each thread keeps the text of the last one it
// formatted, so the calendar is worked out once a second per thread and the
// milliseconds once a millisecond. The view stays valid until the thread's
// next call. Fork-safe (see CalendarTime.h).
std::string_view TimeStampOf(const timespec &time);

// The same as a string, for texts that outlive the next call.
std::string TimeStampText(const timespec &time);

} // namespace pelmbaseutil

#endif

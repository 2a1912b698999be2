/*
 * Formats a time as fixed-width local date and time, reusing the thread's previous text where it
 * still holds. TimeStampOf compares the second and the millisecond with the cached ones and
 * rewrites only the part that changed. The cache is thread-local, so it needs no lock.
 */
#include "TimeStamp.h"

#include "CalendarTime.h"

namespace pelmbaseutil
{

namespace
{

// 23 - 3 = 20: the length up to and including the dot, and so the index of the first millisecond
// digit.
constexpr std::size_t kSecondsLength = kTimeStampLength - 3;

struct CachedStamp
{
    time_t second = -1;
    int millisecond = -1;
    char text[kTimeStampLength] = {};
};

thread_local CachedStamp cachedStamp;

// Writes value as digits decimal digits, with leading zeros.
void PutDigits(char *at, int value, int digits)
{
    // Fills from the right, so 7 in three digits becomes "007"; digits beyond the width are lost.
    for (int i = digits - 1; i >= 0; --i)
    {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// "YYYY-MM-DD HH:MM:SS." of the local time at second.
void FormatSecond(char *text, time_t second)
{
    // The zone offset in force at that second is added first, so the calendar split itself needs
    // no zone.
    const CalendarTime local =
        CalendarOf(static_cast<std::int64_t>(second) + LocalOffsetAt(second));
    PutDigits(text, local.year, 4);
    text[4] = '-';
    PutDigits(text + 5, local.month, 2);
    text[7] = '-';
    PutDigits(text + 8, local.day, 2);
    text[10] = ' ';
    PutDigits(text + 11, local.hour, 2);
    text[13] = ':';
    PutDigits(text + 14, local.minute, 2);
    text[16] = ':';
    PutDigits(text + 17, local.second, 2);
    text[19] = '.';
}

} // namespace

std::string_view TimeStampOf(const timespec &time)
{
    CachedStamp &cached = cachedStamp;
    // Cuts off rather than rounds: 123999999 ns gives 123, and the result never reaches 1000.
    const int millisecond = static_cast<int>(time.tv_nsec / 1000000);
    if (time.tv_sec != cached.second)
    {
        FormatSecond(cached.text, time.tv_sec);
        cached.second = time.tv_sec;
        cached.millisecond = -1;
    }
    if (millisecond != cached.millisecond)
    {
        PutDigits(cached.text + kSecondsLength, millisecond, 3);
        cached.millisecond = millisecond;
    }
    return std::string_view(cached.text, kTimeStampLength);
}

std::string TimeStampText(const timespec &time)
{
    return std::string(TimeStampOf(time));
}

} // namespace pelmbaseutil

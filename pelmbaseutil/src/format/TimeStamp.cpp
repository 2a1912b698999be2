/*
 * Turns a timespec into stamp text and keeps the last result per thread, so that a call redoes
 * only the part that changed. A new second or style rebuilds the date, the time and the offset; a
 * new fraction overwrites just its own digits in place. The view returned points into the thread's
 * cache, whose text the next call may change, while the string variant hands out a copy.
 */
#include "format/TimeStamp.h"

#include "format/CalendarTime.h"

namespace pelmbaseutil
{

namespace
{

// "YYYY-MM-DD HH:MM:SS." ahead of the fraction.
constexpr std::size_t kFractionStart = 20;

struct CachedStamp
{
    time_t second = -1;
    TimeStampStyle style;
    // The fraction in text, in style's digits; -1: none yet.
    long fraction = -1;
    std::size_t length = 0;
    char text[kMaxTimeStampLength] = {};
};

thread_local CachedStamp cachedStamp;

// Writes value as digits decimal digits, with leading zeros.
void PutDigits(char *at, long value, int digits)
{
    for (int i = digits - 1; i >= 0; --i)
    {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// The whole stamp of second in style, with the fraction left to be written;
// returns its length.
std::size_t FormatSecond(char *text, time_t second, const TimeStampStyle &style)
{
    const long offset = style.zone == TimeZone::Local ? LocalOffsetAt(second) : 0;
    const CalendarTime calendar = CalendarOf(static_cast<std::int64_t>(second) + offset);
    PutDigits(text, calendar.year, 4);
    text[4] = '-';
    PutDigits(text + 5, calendar.month, 2);
    text[7] = '-';
    PutDigits(text + 8, calendar.day, 2);
    text[10] = style.dateTimeSeparator;
    PutDigits(text + 11, calendar.hour, 2);
    text[13] = ':';
    PutDigits(text + 14, calendar.minute, 2);
    text[16] = ':';
    PutDigits(text + 17, calendar.second, 2);
    text[19] = '.';
    std::size_t length = kFractionStart + static_cast<std::size_t>(style.fractionDigits);
    if (!style.offset)
    {
        return length;
    }
    if (style.zone == TimeZone::Utc)
    {
        text[length] = 'Z';
        return length + 1;
    }
    const long minutes = offset / 60;
    // An offset of -12600 seconds is -210 minutes and comes out as "-03:30": the sign is written
    // apart, so that the division and the remainder work on 210.
    const long magnitude = minutes < 0 ? -minutes : minutes;
    text[length] = minutes < 0 ? '-' : '+';
    PutDigits(text + length + 1, magnitude / 60, 2);
    text[length + 3] = ':';
    PutDigits(text + length + 4, magnitude % 60, 2);
    return length + 6;
}

} // namespace

std::string_view TimeStampOf(const timespec &time, const TimeStampStyle &style)
{
    CachedStamp &cached = cachedStamp;
    if (time.tv_sec != cached.second || !(style == cached.style))
    {
        cached.length = FormatSecond(cached.text, time.tv_sec, style);
        cached.second = time.tv_sec;
        cached.style = style;
        // Forces the digits to be written again even when the number is the same: a fraction of 5
        // is "005" in three digits but "000005" in six.
        cached.fraction = -1;
    }
    // Cut, not rounded: 123999999 nanoseconds give 123 in three digits, so a fraction never spills
    // into the next second.
    const long fraction = style.fractionDigits == 6 ? time.tv_nsec / 1000 : time.tv_nsec / 1000000;
    if (fraction != cached.fraction)
    {
        PutDigits(cached.text + kFractionStart, fraction, style.fractionDigits);
        cached.fraction = fraction;
    }
    return std::string_view(cached.text, cached.length);
}

std::string TimeStampText(const timespec &time, const TimeStampStyle &style)
{
    return std::string(TimeStampOf(time, style));
}

} // namespace pelmbaseutil

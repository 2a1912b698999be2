#include "TimeStamp.h"

#include <ctime>

namespace pelmbaseutil
{

namespace
{

constexpr std::size_t kSecondsLength = kTimeStampLength - 3;

struct CachedSecond
{
    time_t second = -1;
    char text[kTimeStampLength + 1] = {};
};

thread_local CachedSecond cachedSecond;

} // namespace

std::string_view TimeStampOf(const timespec &time)
{
    CachedSecond &cached = cachedSecond;
    if (time.tv_sec != cached.second)
    {
        tm calendar{};
        ::localtime_r(&time.tv_sec, &calendar);
        // "YYYY-MM-DD HH:MM:SS." and room for the milliseconds.
        std::strftime(cached.text, sizeof cached.text, "%Y-%m-%d %H:%M:%S.", &calendar);
        cached.second = time.tv_sec;
    }
    const long milliseconds = time.tv_nsec / 1000000;
    cached.text[kSecondsLength] = static_cast<char>('0' + milliseconds / 100);
    cached.text[kSecondsLength + 1] = static_cast<char>('0' + milliseconds / 10 % 10);
    cached.text[kSecondsLength + 2] = static_cast<char>('0' + milliseconds % 10);
    return std::string_view(cached.text, kTimeStampLength);
}

std::string TimeStampText(const timespec &time)
{
    return std::string(TimeStampOf(time));
}

} // namespace pelmbaseutil

/*
 * Turns seconds into calendar fields by arithmetic alone, and keeps the local offset of one
 * quarter hour in a cache that all threads share. Readers that find their quarter take no lock;
 * the others queue on the mutex, and the first of them refills the cache.
 */
#include "format/CalendarTime.h"

#include "base/ForkExclusion.h"
#include "base/ForkSafe.h"

#include <atomic>
#include <mutex>

namespace pelmbaseutil
{

namespace
{

constexpr std::int64_t kSecondsPerQuarterHour = 15 * 60;

struct OffsetCache
{
    ForkSafe<std::mutex> mutex;
    std::atomic<long> offset{0};
    // The quarter hour of UTC that offset is for; none at first.
    std::atomic<std::int64_t> quarter{INT64_MIN};
};

OffsetCache &TheOffsetCache()
{
    // Never destroyed: traces may run while the process exits.
    static OffsetCache *const cache = new OffsetCache;
    return *cache;
}

std::int64_t FloorDivide(std::int64_t value, std::int64_t divisor)
{
    // Division truncates towards zero, so a negative remainder takes one more off: second -1 gives
    // day -1, and thus 23:59:59 of the day before 1970.
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}

} // namespace

CalendarTime CalendarOf(std::int64_t seconds)
{
    // Days to civil date, after Howard Hinnant's "chrono-compatible low-level
    // date algorithms": eras of 400 years, years starting on 1 March.
    const std::int64_t days = FloorDivide(seconds, 86400);
    const std::int64_t secondOfDay = seconds - days * 86400;
    // Counts days from 1 March of year 0. Day 0 gives 719468: era 4, dayOfEra 135080, yearOfEra
    // 369, dayOfYear 306, monthFromMarch 10, hence 1 January 1970.
    const std::int64_t shifted = days + 719468;
    const std::int64_t era = FloorDivide(shifted, 146097);
    const std::int64_t dayOfEra = shifted - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    const std::int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    // January and February end a year that began in March, so they belong to the next calendar
    // year.
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return CalendarTime{static_cast<int>(year),
                        static_cast<int>(month),
                        static_cast<int>(day),
                        static_cast<int>(secondOfDay / 3600),
                        static_cast<int>(secondOfDay / 60 % 60),
                        static_cast<int>(secondOfDay % 60)};
}

long LocalOffsetAt(time_t utcSecond)
{
    OffsetCache &cache = TheOffsetCache();
    const std::int64_t quarter = FloorDivide(utcSecond, kSecondsPerQuarterHour);
    if (cache.quarter.load(std::memory_order_acquire) == quarter)
    {
        return cache.offset.load(std::memory_order_relaxed);
    }
    const std::lock_guard<std::mutex> lock(cache.mutex.Get());
    // Another thread may have filled in this quarter while this one waited for the lock.
    if (cache.quarter.load(std::memory_order_relaxed) != quarter)
    {
        const ForkExclusionRegion noFork;
        tm local{};
        ::localtime_r(&utcSecond, &local);
        cache.offset.store(local.tm_gmtoff, std::memory_order_relaxed);
        // Stored after the offset: a reader that sees this quarter cannot then read an older
        // offset.
        cache.quarter.store(quarter, std::memory_order_release);
    }
    return cache.offset.load(std::memory_order_relaxed);
}

void PrepareLocalOffsetForFork()
{
    TheOffsetCache();
}

void ResetLocalOffsetAfterFork()
{
    TheOffsetCache().mutex.ResetAfterFork();
}

} // namespace pelmbaseutil

// The trace manager's time stamps, worked out without localtime_r on the trace
// path, against the C library's own local time, in time zones with odd
// offsets and summer time.
#include "format/TimeStamp.h"
#include "NamedRows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace norv::testing
{
namespace
{

std::string WithTheCLibrary(time_t second, long milliseconds)
{
    tm local{};
    ::localtime_r(&second, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    char withMilliseconds[80];
    std::snprintf(withMilliseconds, sizeof withMilliseconds, "%s.%03ld", text, milliseconds);
    return withMilliseconds;
}

struct TimeZoneCase
{
    const char *name;
    const char *zone;
};

const TimeZoneCase TimeZones[] = {
    {"Utc", "UTC"},
    {"SummerTime", "Europe/Berlin"},
    {"HalfHourAhead", "Asia/Kolkata"},
    {"HalfHourBehindWithSummerTime", "America/St_Johns"},
    {"HalfHourOfSummerTime", "Australia/Lord_Howe"},
};

class TimeStampTest : public ::testing::TestWithParam<TimeZoneCase>
{
protected:
    void SetUp() override
    {
        const char *old = std::getenv("TZ");
        hadZone = old != nullptr;
        oldZone = hadZone ? old : "";
        ::setenv("TZ", GetParam().zone, 1);
        ::tzset();
    }

    void TearDown() override
    {
        if (hadZone)
        {
            ::setenv("TZ", oldZone.c_str(), 1);
        }
        else
        {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    bool hadZone = false;
    std::string oldZone;
};

TEST_P(TimeStampTest, MatchesTheCLibrarysLocalTime)
{
    // Far apart, so that each falls in a quarter hour of its own: leap days,
    // the ends of years and centuries, both sides of 1970, summer time
    // changes in Europe (2026-03-29 01:00 UTC, 2026-10-25 01:00 UTC).
    std::vector<std::int64_t> seconds = {0,          -1,         951782400,          951868799,
                                         4102444799, 1774745999, 1774746000,         1792890000,
                                         1792889999, 1798093344, -86400 * 365LL * 50};
    for (std::int64_t second = 1000000007; second < 3000000000; second += 86399 * 97 + 913)
    {
        seconds.push_back(second);
    }
    for (const std::int64_t second : seconds)
    {
        const timespec time{static_cast<time_t>(second), 123456789};
        EXPECT_EQ(pelmbaseutil::TimeStampOf(time), WithTheCLibrary(time.tv_sec, 123)) << second;
    }
}

// The other styles: microseconds, the offset, UTC and RFC 3339's form.
TEST_P(TimeStampTest, OtherStylesMatchTheCLibraryToo)
{
    using pelmbaseutil::TimeStampStyle;
    using pelmbaseutil::TimeZone;
    // Each in a quarter hour of its own, and none in the one before it.
    for (std::int64_t second = 1000000007; second < 3000000000; second += 86399 * 101 + 977)
    {
        const timespec time{static_cast<time_t>(second), 123456789};
        tm local{};
        ::localtime_r(&time.tv_sec, &local);
        tm utc{};
        ::gmtime_r(&time.tv_sec, &utc);
        char offset[8];
        std::strftime(offset, sizeof offset, "%z", &local);
        const std::string localOffset = std::string(offset, 3) + ":" + std::string(offset + 3, 2);
        char localText[32];
        std::strftime(localText, sizeof localText, "%Y-%m-%d %H:%M:%S", &local);
        char rfc3339Text[32];
        std::strftime(rfc3339Text, sizeof rfc3339Text, "%Y-%m-%dT%H:%M:%S", &local);
        char utcText[32];
        std::strftime(utcText, sizeof utcText, "%Y-%m-%d %H:%M:%S", &utc);

        EXPECT_EQ(pelmbaseutil::TimeStampOf(time, TimeStampStyle{TimeZone::Local, ' ', 6, false}),
                  std::string(localText) + ".123456")
            << second;
        EXPECT_EQ(pelmbaseutil::TimeStampOf(time, TimeStampStyle{TimeZone::Local, ' ', 3, true}),
                  std::string(localText) + ".123" + localOffset)
            << second;
        EXPECT_EQ(pelmbaseutil::TimeStampOf(time, TimeStampStyle{TimeZone::Utc, ' ', 3, true}),
                  std::string(utcText) + ".123Z")
            << second;
        EXPECT_EQ(pelmbaseutil::TimeStampOf(time, pelmbaseutil::Rfc3339Style(TimeZone::Local)),
                  std::string(rfc3339Text) + ".123456" + localOffset)
            << second;
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, TimeStampTest, ::testing::ValuesIn(TimeZones), RowName());

} // namespace
} // namespace norv::testing

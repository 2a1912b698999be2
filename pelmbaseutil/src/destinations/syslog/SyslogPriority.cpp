/*
 * Turns facility names into facilities and back with a linear search of one table, so both
 * directions stay in step, and combines a facility with the severity found for a trace's level. No
 * state is kept.
 */
#include "destinations/syslog/SyslogPriority.h"

#include <array>
#include <utility>

namespace pelmbaseutil
{

namespace
{

// The size is written out, so it changes with the rows: with fewer rows than 20, the rest would
// have an empty name, which an empty argument would match.
constexpr std::array<std::pair<std::string_view, SyslogFacility>, 20> kFacilityNames = {{
    {"kern", SyslogFacility::Kern},         {"user", SyslogFacility::User},
    {"mail", SyslogFacility::Mail},         {"daemon", SyslogFacility::Daemon},
    {"auth", SyslogFacility::Auth},         {"syslog", SyslogFacility::Syslog},
    {"lpr", SyslogFacility::Lpr},           {"news", SyslogFacility::News},
    {"uucp", SyslogFacility::Uucp},         {"cron", SyslogFacility::Cron},
    {"authpriv", SyslogFacility::Authpriv}, {"ftp", SyslogFacility::Ftp},
    {"local0", SyslogFacility::Local0},     {"local1", SyslogFacility::Local1},
    {"local2", SyslogFacility::Local2},     {"local3", SyslogFacility::Local3},
    {"local4", SyslogFacility::Local4},     {"local5", SyslogFacility::Local5},
    {"local6", SyslogFacility::Local6},     {"local7", SyslogFacility::Local7},
}};

constexpr int kSeverityErr = 3;
constexpr int kSeverityWarning = 4;
constexpr int kSeverityInfo = 6;

} // namespace

std::optional<SyslogFacility> ParseSyslogFacility(std::string_view name)
{
    for (const auto &[facilityName, facility] : kFacilityNames)
    {
        // The comparison is exact: "User" finds nothing.
        if (facilityName == name)
        {
            return facility;
        }
    }
    return std::nullopt;
}

std::string_view SyslogFacilityName(SyslogFacility facility)
{
    for (const auto &[facilityName, known] : kFacilityNames)
    {
        if (known == facility)
        {
            return facilityName;
        }
    }
    // A value cast from outside the table gets an empty name.
    return {};
}

int SyslogSeverity(PelmLogLevel level)
{
    // Values below PELM_LOG_ERROR count as errors too.
    if (level <= PELM_LOG_ERROR)
    {
        return kSeverityErr;
    }
    if (level == PELM_LOG_WARNING)
    {
        return kSeverityWarning;
    }
    return kSeverityInfo;
}

int SyslogPri(SyslogFacility facility, PelmLogLevel level)
{
    // Multiplying by 8 leaves the low three bits to the severity: facility 1 with a warning gives
    // 1 * 8 + 4 = 12.
    return static_cast<int>(facility) * 8 + SyslogSeverity(level);
}

} // namespace pelmbaseutil

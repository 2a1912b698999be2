/*
 * RefusalOf checks the options in three steps, the levels, then the numbers and choices, then
 * syslog, and stops at the first refusal, so its caller gets one reason at a time. The syslog step
 * runs only for a session that can send to syslog; in others, wrong syslog options go unnoticed.
 * The checks only read the options, and each helper returns an empty text when it has nothing to
 * refuse.
 */
#include "config/OptionRules.h"

#include "destinations/syslog/SyslogClientOptions.h"
#include "destinations/syslog/SyslogMessage.h"
#include "destinations/syslog/SyslogPriority.h"
#include "destinations/syslog/SyslogTarget.h"
#include "format/StartRefusal.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace pelmbaseutil
{

namespace
{

// Takes three bits at a time, the lowest first, and puts each digit in front of the earlier ones.
// 1000 gives 0, 5, 7 and 1, hence "01750". The loop runs at least once, so 0 still yields a digit:
// "00".
std::string OctalText(unsigned value)
{
    std::string text;
    do
    {
        text.insert(text.begin(), static_cast<char>('0' + (value & 7U)));
        value >>= 3;
    } while (value != 0);
    return "0" + text;
}

// An empty pattern matches no key.
std::string RefusedLevels(const LevelOptions &levels)
{
    for (std::size_t i = 0; i < levels.patterns.size(); ++i)
    {
        if (levels.patterns[i].pattern.empty())
        {
            // The index tells which entry is at fault, counted from 0: the third one is
            // levelPatterns[2].
            return StartRefusal("levelPatterns[" + std::to_string(i) + "].pattern", "\"\"",
                                "an empty pattern matches no key");
        }
    }
    return {};
}

// An enumeration's value that is none of its members, as a refusal shows it.
template <typename Choice>
std::string UnknownChoice(std::string_view option, Choice value, std::string_view members)
{
    return StartRefusal(option, std::to_string(static_cast<int>(value)),
                        "not " + std::string(members));
}

// The options that name a number or one of a few choices.
std::string RefusedChoice(const DebugMgrOptions &options)
{
    if (options.file.maxOpenFiles == 0)
    {
        return StartRefusal("maxOpenFiles", "0", "must be at least 1");
    }
    // One comparison is enough, as each bit above the permissions makes the number larger than
    // 0777: 01777, with the sticky bit, is 1023 against 511.
    if (options.file.mode > kMaxFileMode)
    {
        return StartRefusal("fileMode", OctalText(options.file.mode),
                            "must be permissions from 0 to 0777");
    }
    // The text below spells out 64 << 20 as a number, so it has to change together with
    // kMaxBatchBytes. The same holds for the limits on kept files and recent lines.
    if (options.file.batchBytes > kMaxBatchBytes)
    {
        return StartRefusal("batchBytes", std::to_string(options.file.batchBytes),
                            "must be at most 64M (67108864)");
    }
    if (options.file.maxFiles > kMaxKeptFiles)
    {
        return StartRefusal("maxFiles", std::to_string(options.file.maxFiles),
                            "must be from 0 to 1000");
    }
    if (options.line.recentLines > kMaxRecentLines)
    {
        return StartRefusal("recentLines", std::to_string(options.line.recentLines),
                            "must be from 0 to 10000");
    }
    // A cast can put any number into an enumeration, so the value is compared with the members by
    // name. A member added to one of these enumerations must be added to its check too, or
    // sessions that choose it are refused.
    if (options.line.format != LineFormat::Text && options.line.format != LineFormat::JsonLines)
    {
        return UnknownChoice("lineFormat", options.line.format, "Text or JsonLines");
    }
    if (options.line.timeZone != TimeZone::Local && options.line.timeZone != TimeZone::Utc)
    {
        return UnknownChoice("timeZone", options.line.timeZone, "Local or Utc");
    }
    if (options.file.moduleRoute != FileModuleRoute::File &&
        options.file.moduleRoute != FileModuleRoute::FileAndSyslog &&
        options.file.moduleRoute != FileModuleRoute::Syslog)
    {
        return UnknownChoice("fileModuleRoute", options.file.moduleRoute,
                             "File, FileAndSyslog or Syslog");
    }
    if (options.file.batchBuffer != BatchBufferKind::Mapped &&
        options.file.batchBuffer != BatchBufferKind::Memory)
    {
        return UnknownChoice("batchBuffer", options.file.batchBuffer, "Mapped or Memory");
    }
    return {};
}

// Either the destination or the file modules' route is enough. Comparing with File alone covers
// both FileAndSyslog and Syslog; RefusalOf asks this after RefusedChoice has turned away unknown
// routes.
bool UsesSyslog(const DebugMgrOptions &options)
{
    return options.destination == TraceDestination::Syslog ||
           options.file.moduleRoute != FileModuleRoute::File;
}

// The syslog options, read only when a session sends to syslog.
std::string RefusedSyslog(const SyslogOptions &syslog)
{
    // The parsed target is dropped: only whether it parses matters here.
    if (!ParseSyslogTarget(syslog.target))
    {
        return StartRefusal("syslogTarget", QuotedText(syslog.target),
                            "not " + std::string(kSyslogTargetForms));
    }
    if (syslog.format != SyslogFormat::Auto && syslog.format != SyslogFormat::Rfc3164Local &&
        syslog.format != SyslogFormat::Rfc5424)
    {
        return StartRefusal("syslogFormat", std::to_string(static_cast<int>(syslog.format)),
                            "not Auto, Rfc3164Local or Rfc5424");
    }
    // An empty name passes without the test and counts as not set.
    if (!syslog.appName.empty() && !IsSyslogAppName(syslog.appName))
    {
        return StartRefusal("syslogAppName", QuotedText(syslog.appName),
                            "not at most 48 printable ASCII characters without blanks");
    }
    // The table of facility names decides what is a facility: a value without a name is refused.
    if (SyslogFacilityName(syslog.facility).empty())
    {
        return StartRefusal("syslogFacility", std::to_string(static_cast<int>(syslog.facility)),
                            "not a syslog facility");
    }
    if (syslog.queueLines == 0 || syslog.queueLines > kMaxSyslogQueueLines)
    {
        return StartRefusal("syslogQueueLines", std::to_string(syslog.queueLines),
                            "must be from 1 to " + std::to_string(kMaxSyslogQueueLines));
    }
    // Both files or neither may be set. The refusal names the one that is missing: with only the
    // certificate set, it is syslogTlsKeyFile.
    if (syslog.tlsCertFile.empty() != syslog.tlsKeyFile.empty())
    {
        return syslog.tlsKeyFile.empty()
                   ? StartRefusal("syslogTlsKeyFile", "\"\"",
                                  "a client certificate (syslogTlsCertFile) needs its key")
                   : StartRefusal("syslogTlsCertFile", "\"\"",
                                  "a client key (syslogTlsKeyFile) needs its certificate");
    }
    return {};
}

} // namespace

bool IsSyslogAppName(std::string_view name)
{
    // Bytes from 0x80 fail whether char is signed or not: as negative numbers they are below the
    // blank, as positive ones above 0x7f. So no UTF-8 letter outside ASCII passes.
    const auto printable = [](char c) { return c > ' ' && c < 0x7f; };
    // An empty name passes, since all_of holds for no characters.
    return name.size() <= kMaxSyslogAppNameBytes &&
           std::all_of(name.begin(), name.end(), printable);
}

std::string RefusalOf(const DebugMgrOptions &options)
{
    std::string refusal = RefusedLevels(options.levels);
    if (refusal.empty())
    {
        refusal = RefusedChoice(options);
    }
    // The order matters: syslog is looked at only once the route is known to be a valid one.
    if (refusal.empty() && UsesSyslog(options))
    {
        refusal = RefusedSyslog(options.syslog);
    }
    return refusal;
}

} // namespace pelmbaseutil

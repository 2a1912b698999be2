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
            return StartRefusal("levels.patterns[" + std::to_string(i) + "].pattern", "\"\"",
                                "an empty pattern matches no key");
        }
    }
    return {};
}

std::string RefusedRateLimits(const std::vector<TraceRateLimit> &limits)
{
    for (std::size_t i = 0; i < limits.size(); ++i)
    {
        const std::string option = "rateLimit[" + std::to_string(i) + "]";
        if (limits[i].burst == 0 || limits[i].burst > kMaxRateLimitBurst)
        {
            return StartRefusal(option + ".burst", std::to_string(limits[i].burst),
                                "must be from 1 to " + std::to_string(kMaxRateLimitBurst));
        }
        const auto interval = limits[i].interval.count();
        if (interval < 1 ||
            static_cast<std::uint64_t>(interval) > kMaxRateLimitIntervalMilliseconds)
        {
            return StartRefusal(option + ".interval", std::to_string(interval) + "ms",
                                "must be from 1ms to 24h");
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
        return StartRefusal("file.maxOpenFiles", "0", "must be at least 1");
    }
    if (options.file.mode > kMaxFileMode)
    {
        return StartRefusal("file.mode", OctalText(options.file.mode),
                            "must be permissions from 0 to 0777");
    }
    if (options.file.batchBytes > kMaxBatchBytes)
    {
        return StartRefusal("file.batchBytes", std::to_string(options.file.batchBytes),
                            "must be at most 64M (67108864)");
    }
    if (options.file.maxFiles > kMaxKeptFiles)
    {
        return StartRefusal("file.maxFiles", std::to_string(options.file.maxFiles),
                            "must be from 0 to 1000");
    }
    if (options.line.recentLines > kMaxRecentLines)
    {
        return StartRefusal("line.recentLines", std::to_string(options.line.recentLines),
                            "must be from 0 to 10000");
    }
    if (options.line.format != LineFormat::Text && options.line.format != LineFormat::JsonLines)
    {
        return UnknownChoice("line.format", options.line.format, "Text or JsonLines");
    }
    if (options.line.timeZone != TimeZone::Local && options.line.timeZone != TimeZone::Utc)
    {
        return UnknownChoice("line.timeZone", options.line.timeZone, "Local or Utc");
    }
    if (options.file.moduleRoute != FileModuleRoute::File &&
        options.file.moduleRoute != FileModuleRoute::FileAndSyslog &&
        options.file.moduleRoute != FileModuleRoute::Syslog &&
        options.file.moduleRoute != FileModuleRoute::FileAndJournal &&
        options.file.moduleRoute != FileModuleRoute::Journal)
    {
        return UnknownChoice("file.moduleRoute", options.file.moduleRoute,
                             "File, FileAndSyslog, Syslog, FileAndJournal or Journal");
    }
    if (options.file.batchBuffer != BatchBufferKind::Mapped &&
        options.file.batchBuffer != BatchBufferKind::Memory)
    {
        return UnknownChoice("file.batchBuffer", options.file.batchBuffer, "Mapped or Memory");
    }
    return {};
}

bool UsesSyslog(const DebugMgrOptions &options)
{
    return options.destination == TraceDestination::Syslog ||
           options.file.moduleRoute == FileModuleRoute::FileAndSyslog ||
           options.file.moduleRoute == FileModuleRoute::Syslog;
}

bool UsesJournal(const DebugMgrOptions &options)
{
    return options.destination == TraceDestination::Journal ||
           options.file.moduleRoute == FileModuleRoute::FileAndJournal ||
           options.file.moduleRoute == FileModuleRoute::Journal;
}

// The syslog options that the journal's entries carry too.
std::string RefusedIdentity(const SyslogOptions &syslog)
{
    if (!syslog.appName.empty() && !IsSyslogAppName(syslog.appName))
    {
        return StartRefusal("syslog.appName", QuotedText(syslog.appName),
                            "not at most 48 printable ASCII characters without blanks");
    }
    if (SyslogFacilityName(syslog.facility).empty())
    {
        return StartRefusal("syslog.facility", std::to_string(static_cast<int>(syslog.facility)),
                            "not a syslog facility");
    }
    return {};
}

// The syslog options, read only when a session sends to syslog.
std::string RefusedSyslog(const SyslogOptions &syslog)
{
    if (!ParseSyslogTarget(syslog.target))
    {
        return StartRefusal("syslog.target", QuotedText(syslog.target),
                            "not " + std::string(kSyslogTargetForms));
    }
    if (syslog.format != SyslogFormat::Auto && syslog.format != SyslogFormat::Rfc3164Local &&
        syslog.format != SyslogFormat::Rfc5424)
    {
        return StartRefusal("syslog.format", std::to_string(static_cast<int>(syslog.format)),
                            "not Auto, Rfc3164Local or Rfc5424");
    }
    if (const std::string refusal = RefusedIdentity(syslog); !refusal.empty())
    {
        return refusal;
    }
    if (syslog.queueLines == 0 || syslog.queueLines > kMaxSyslogQueueLines)
    {
        return StartRefusal("syslog.queueLines", std::to_string(syslog.queueLines),
                            "must be from 1 to " + std::to_string(kMaxSyslogQueueLines));
    }
    // The one that is set is refused: that is the one its caller spelled.
    if (syslog.tlsCertFile.empty() != syslog.tlsKeyFile.empty())
    {
        return syslog.tlsKeyFile.empty()
                   ? StartRefusal("syslog.tlsCertFile", QuotedText(syslog.tlsCertFile),
                                  "a client certificate needs its key, which is not set")
                   : StartRefusal("syslog.tlsKeyFile", QuotedText(syslog.tlsKeyFile),
                                  "a client key needs its certificate, which is not set");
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
        refusal = RefusedRateLimits(options.rateLimit);
    }
    if (refusal.empty())
    {
        refusal = RefusedChoice(options);
    }
    if (refusal.empty() && UsesSyslog(options))
    {
        refusal = RefusedSyslog(options.syslog);
    }
    if (refusal.empty() && UsesJournal(options))
    {
        refusal = RefusedIdentity(options.syslog);
    }
    return refusal;
}

} // namespace pelmbaseutil

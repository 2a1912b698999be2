/*
 * Turns the syslog options into a running client and hands trace lines to it. Open checks the
 * options one by one and builds the object only when they all pass; Send then pushes each trace
 * into the client's queue, and Stats reports the client's counters under the name of the target. A
 * redirected trace has its text rebuilt in a per-thread buffer first, so threads share no buffer
 * here.
 */
#include "SyslogDestination.h"

#include "OwnWarning.h"
#include "StartRefusal.h"
#include "syslog/SyslogPriority.h"

#include <chrono>
#include <optional>

namespace pelmbaseutil
{

namespace
{

// Each thread builds a redirected trace's text in a buffer of its own; one
// grown by a huge text is given back.
thread_local std::string threadText;
constexpr std::size_t kTextBufferKept = 64 * 1024;

// Adds seconds and nanoseconds, then casts to the clock's own tick, which may be coarser than a
// nanosecond on some platforms and would then not convert implicitly.
std::chrono::system_clock::time_point TimePointOf(const timespec &time)
{
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec)));
}

} // namespace

// Returns null with the reason in failure at the first setting that does not pass, so later faults
// show only once earlier ones are mended.
std::unique_ptr<SyslogDestination> SyslogDestination::Open(const DebugMgrOptions &options,
                                                           const LineStyle &standardErrorStyle,
                                                           std::string &failure)
{
    const std::optional<SyslogTarget> target = ParseSyslogTarget(options.syslogTarget);
    if (!target)
    {
        failure = StartRefusal("syslogTarget", QuotedText(options.syslogTarget),
                               "not unix:<path>, udp:<host>:<port> or tcp:<host>:<port>");
        return nullptr;
    }
    // An enum variable can hold a number that none of its names has, for instance after a cast, so
    // the accepted values are compared one by one.
    if (options.syslogFormat != SyslogFormat::Auto &&
        options.syslogFormat != SyslogFormat::Rfc3164Local &&
        options.syslogFormat != SyslogFormat::Rfc5424)
    {
        failure =
            StartRefusal("syslogFormat", std::to_string(static_cast<int>(options.syslogFormat)),
                         "not Auto, Rfc3164Local or Rfc5424");
        return nullptr;
    }
    // An empty name marks a value that is no known facility.
    if (SyslogFacilityName(options.syslogFacility).empty())
    {
        failure =
            StartRefusal("syslogFacility", std::to_string(static_cast<int>(options.syslogFacility)),
                         "not a syslog facility");
        return nullptr;
    }
    if (options.syslogQueueLines == 0 || options.syslogQueueLines > kMaxSyslogQueueLines)
    {
        failure = StartRefusal("syslogQueueLines", std::to_string(options.syslogQueueLines),
                               "must be from 1 to " + std::to_string(kMaxSyslogQueueLines));
        return nullptr;
    }
    SyslogClientOptions client;
    client.target = *target;
    client.identity.facility = options.syslogFacility;
    // An empty option leaves the client's default application name in place.
    if (!options.syslogAppName.empty())
    {
        client.identity.appName = options.syslogAppName;
    }
    client.identity.timeZone = options.timeZone;
    client.format = options.syslogFormat;
    client.queueLines = options.syslogQueueLines;
    // The style is captured by value, because the client keeps this function after the reference
    // passed to Open may have ended.
    client.warn = [standardErrorStyle](const std::string &text)
    { WarnOnStandardError(standardErrorStyle, text); };
    return std::unique_ptr<SyslogDestination>(new SyslogDestination(client));
}

SyslogDestination::SyslogDestination(const SyslogClientOptions &options)
    : where_("syslog " + SyslogTargetText(options.target)), client_(options)
{
}

// A trace that is not redirected passes its file module as a field of its own. A redirected one
// passes an empty field and names the module in a marker before the text instead.
bool SyslogDestination::Send(const timespec &time, const TraceLineParts &parts)
{
    if (parts.redirect == Redirect::None)
    {
        return client_.Push(TimePointOf(time), parts.level, parts.sender, parts.fileModule,
                            parts.text);
    }
    std::string &text = threadText;
    // clear() would keep the memory, so an oversized buffer is swapped with an empty string to
    // free it. This happens at the thread's next redirected trace: after a 1 MiB text the buffer
    // stays that large until then.
    if (text.capacity() > kTextBufferKept)
    {
        std::string().swap(text);
    }
    text.clear();
    AppendRedirectMarker(text, parts.fileModule, parts.redirect);
    text.append(parts.text);
    return client_.Push(TimePointOf(time), parts.level, parts.sender, {}, text);
}

DestinationStats SyslogDestination::Stats() const
{
    const SyslogClientStats stats = client_.Stats();
    return DestinationStats{where_, stats.sent, stats.lost, stats.lastError, stats.queued};
}

} // namespace pelmbaseutil

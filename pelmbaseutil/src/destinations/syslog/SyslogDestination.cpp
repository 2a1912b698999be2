/*
 * Turns the session's syslog options into a client and passes it each trace, queued rather than
 * sent. Open builds the client's options and hands them to the private constructor. Write and
 * WriteOwnLine both go through Send, which pushes a plain trace as it is and first rebuilds the
 * text of a redirected one in a per-thread buffer.
 */
#include "destinations/syslog/SyslogDestination.h"

#include "destinations/stream/StandardErrorLines.h"
#include "destinations/syslog/SyslogPriority.h"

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

// The cast is explicit because the clock's tick may be coarser than a nanosecond. 5 s and
// 250000000 ns become 5.25 s after the epoch.
std::chrono::system_clock::time_point TimePointOf(const timespec &time)
{
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec)));
}

} // namespace

std::unique_ptr<SyslogDestination> SyslogDestination::Open(const DebugMgrOptions &options,
                                                           const LineStyle &standardErrorStyle)
{
    SyslogClientOptions client;
    // value() throws when the target does not parse, so the options must have been checked before.
    client.target = ParseSyslogTarget(options.syslog.target).value();
    client.identity.facility = options.syslog.facility;
    // An empty name keeps the program's name, which the default identity already holds.
    if (!options.syslog.appName.empty())
    {
        client.identity.appName = options.syslog.appName;
    }
    client.identity.timeZone = options.line.timeZone;
    client.format = options.syslog.format;
    client.queueLines = options.syslog.queueLines;
    client.tls.caFile = options.syslog.tlsCaFile;
    client.tls.peerName = options.syslog.tlsPeerName;
    client.tls.certFile = options.syslog.tlsCertFile;
    client.tls.keyFile = options.syslog.tlsKeyFile;
    // The style is captured by copy, since the sending thread calls this after the caller's
    // reference may have ended.
    client.warn = [standardErrorStyle](const std::string &text)
    { WarnOnStandardError(standardErrorStyle, text); };
    return std::unique_ptr<SyslogDestination>(new SyslogDestination(client));
}

SyslogDestination::SyslogDestination(const SyslogClientOptions &options)
    : where_("syslog " + SyslogTargetText(options.target)), client_(options)
{
}

bool SyslogDestination::Send(const timespec &time, const TraceLineParts &parts)
{
    if (parts.redirect == Redirect::None)
    {
        return client_.Push(TimePointOf(time), parts.level, parts.sender, parts.fileModule,
                            parts.text);
    }
    std::string &text = threadText;
    // Checked before clear(), which keeps the capacity; only the swap frees it. A huge text's
    // buffer therefore stays until this thread's next redirected trace.
    if (text.capacity() > kTextBufferKept)
    {
        std::string().swap(text);
    }
    text.clear();
    AppendRedirectMarker(text, parts.fileModule, parts.redirect);
    text.append(parts.text);
    return client_.Push(TimePointOf(time), parts.level, parts.sender, {}, text);
}

WriteOutcome SyslogDestination::Write(const timespec &time, const TraceLineParts &parts)
{
    WriteOutcome outcome;
    // Written means queued: a trace lost later shows only in the client's counters.
    outcome.result = Send(time, parts) ? WriteResult::Written : WriteResult::Lost;
    return outcome;
}

void SyslogDestination::AddStats(std::vector<DestinationStats> &stats)
{
    const SyslogClientStats counts = client_.Stats();
    stats.push_back(
        DestinationStats{where_, counts.sent, counts.lost, counts.lastError, counts.queued});
}

} // namespace pelmbaseutil

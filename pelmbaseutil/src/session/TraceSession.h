// What one initialisation of the manager writes to, until its shutdown.
#ifndef PELMBASEUTIL_TRACESESSION_H
#define PELMBASEUTIL_TRACESESSION_H

#include "base/CallsInFlight.h"
#include "destinations/WriteOutcome.h"
#include "destinations/file/FileModules.h"
#include "destinations/file/LineWriter.h"
#include "destinations/file/WriterList.h"
#include "format/TraceLineFormat.h"
#include "levels/TraceLevels.h"
#include "limits/RateLimiter.h"
#include "pelmbaseutil/DebugMgrOptions.h"
#include "pelmbaseutil/DebugMgrStats.h"
#include "session/BatchFlusher.h"
#include "session/DestinationTable.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pelmbaseutil
{

// Routes each composed trace: to the default destination, or to a file
// module's file and, by the file modules' route, to one more destination;
// what cannot reach its file goes to the default destination instead. Knows
// no kind of destination (session/DestinationTable.h opens them). Safe to
// use from any number of threads at once; traces to different files never
// wait for each other.
class TraceSession
{
public:
    // Null, with the reason in failure (as format/StartRefusal.h writes it),
    // when a destination cannot be opened; the options have passed
    // config/OptionRules.h. Traces are written from the levels in levels,
    // which outlives the session, and come in calls that calls counts, which
    // outlives it too.
    static std::unique_ptr<TraceSession> Open(const DebugMgrOptions &options,
                                              const TraceLevels &levels, const CallsInFlight &calls,
                                              std::string &failure);

    // Close, then closes every file.
    ~TraceSession();
    TraceSession(const TraceSession &) = delete;
    TraceSession &operator=(const TraceSession &) = delete;

    // Writes one line to the default destination. True when written (or
    // discarded) or dropped for its level.
    bool Trace(PelmLogLevel level, std::string_view sender, std::string_view text);

    // Writes one line to the file module's file. True when written or dropped
    // for its level; false when it went to the default destination instead
    // because the name is refused or the file cannot be opened, or was lost.
    bool AppTrace(PelmLogLevel level, std::string_view sender, std::string_view text,
                  std::string_view fileModule);

    void Flush();
    // Flush, then waits until each destination has delivered what it queued
    // (the syslog target), at most its shut-down bound: for FlushDebugMgr and
    // the end of the process.
    void FlushAndWaitForDelivery();
    // FlushAndWaitForDelivery at exit(), then says on standard error how many
    // traces were left undelivered: the process ends without them.
    void FlushAtExit();
    void Reopen();
    // Sets the rate limits anew, for a reopen.
    void ReplaceRateLimits(const RateLimitSettings &settings);
    DebugMgrStats Stats();

    // For ShutdownDebugMgr, before the session is withdrawn: the
    // destinations' shut-down bound starts, and flushes waiting for it return.
    void BeginShutdown();
    // Flush, and the destinations' shut-down: what one has not delivered
    // within its bound is counted as lost (and told), so that Stats show it.
    void Close();

    // In a signal handler (crash/CrashReport.h): writes every batch still in
    // memory and then the recent lines each file keeps (recentLines), each
    // unless a thread holds it.
    void WriteBatchesFromSignalHandler() const;
    // In a signal handler: where the crash report's line goes, the default
    // destination's descriptor or standard error.
    int CrashReportDescriptor() const
    {
        return destinations_.primary->DescriptorFromSignalHandler();
    }

    // In the child of a fork, before any other thread exists there.
    void ResetAfterFork();

private:
    TraceSession(const DebugMgrOptions &options, const TraceLevels &levels,
                 const CallsInFlight &calls, std::unique_ptr<WriterList> writers,
                 SessionDestinations destinations, const FileSettings &fileSettings,
                 const LineStyle &standardErrorStyle);

    bool Passes(PelmLogLevel level, std::string_view sender) const
    {
        return KnownLevel(level) <= levels_.ThresholdOf(sender);
    }
    bool WriteToDefault(const timespec &time, const TraceLineParts &parts);
    // Whether the rate limits let a trace through; before one that does, says
    // what its key's last interval held back.
    bool PassesRateLimit(PelmLogLevel level, std::string_view sender, std::string_view fileModule,
                         const timespec &time);
    // The rate limit's notice, where the held-back traces would have gone.
    void TellHeldBack(const HeldBack &heldBack);
    // TellHeldBack for each key with held-back traces not yet told: those
    // whose interval has ended, or with all every one.
    void TellUntoldHeldBack(bool all);
    // Adds what the rate limits held back to the rows of stats.
    void AddHeldBack(DebugMgrStats &stats);
    // A file module's trace that the levels dropped, kept as a recent line
    // of its file.
    void KeepRecentInFile(PelmLogLevel level, std::string_view sender, std::string_view text,
                          std::string_view fileModule);
    // A file module's trace to its file; inCopy: it went to the route's
    // destination too.
    bool WriteToFile(const timespec &time, const TraceLineParts &parts, bool inCopy);
    // A file module's trace to the route's destination and its file.
    bool WriteToFileModuleRoute(const timespec &time, const TraceLineParts &parts);
    bool WriteToFileModule(LineWriter &writer, const timespec &time, const TraceLineParts &parts,
                           bool inCopy);
    // A file module's trace that cannot reach its file goes to the default
    // destination, marked, unless it reached that already by the route.
    void SendToDefaultInstead(const timespec &time, const TraceLineParts &parts, bool inCopy);
    // Says on the default destination (or standard error, about the default
    // destination itself) what outcome tells; where() names the destination.
    template <typename Where>
    void Tell(const WriteOutcome &outcome, bool isDefault, std::string_view fileModule,
              const Where &where)
    {
        // Most outcomes have nothing to say: one test on the trace path.
        if (__builtin_expect(outcome.notice != WriteNotice::Nothing, 0))
        {
            TellNotice(outcome, isDefault, fileModule, where());
        }
    }
    void TellNotice(const WriteOutcome &outcome, bool isDefault, std::string_view fileModule,
                    const std::string &where);
    // Tell about a line writer: the default destination's or a file module's.
    void TellAboutWriter(const WriteOutcome &outcome, const LineWriter &writer,
                         std::string_view fileModule);
    void TellCannotOpen(std::string_view fileModule, const std::string &reason);
    // What a recovery of batch buffers did: an information line, or a warning.
    void TellRecovery(const RecoveryEvent &event);
    void WriteOwnLine(PelmLogLevel level, const std::string &text, bool toStandardError);
    // Runs step on every line writer (the default destination's among them)
    // and tells what each outcome says: Flush, FlushDue and Reopen.
    template <typename Step>
    void ForEachWriterThenTell(const Step &step);
    void FlushDue();

    const TraceLevels &levels_;
    const bool batching_;
    // LineOptions::recentLines is set: dropped traces are kept.
    const bool keepsRecent_;
    const FileModuleRoute route_;
    // How the manager's own lines on standard error are written.
    const LineStyle standardErrorStyle_;
    const std::unique_ptr<WriterList> writers_;
    const SessionDestinations destinations_;
    FileModules fileModules_;
    std::atomic<std::uint64_t> refusedNames_{0};
    RateLimiter rateLimits_;
    // Last, so that it stops before anything it flushes goes.
    BatchFlusher flusher_;
};

} // namespace pelmbaseutil

#endif

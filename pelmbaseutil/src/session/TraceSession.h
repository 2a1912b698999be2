// What one initialisation of the manager writes to, until its shutdown.
#ifndef PELMBASEUTIL_TRACESESSION_H
#define PELMBASEUTIL_TRACESESSION_H

#include "destinations/file/FileModules.h"
#include "destinations/file/FileWriter.h"
#include "destinations/file/WriterList.h"
#include "destinations/syslog/SyslogDestination.h"
#include "format/TraceLineFormat.h"
#include "levels/TraceLevels.h"
#include "pelmbaseutil/DebugMgrOptions.h"
#include "pelmbaseutil/DebugMgrStats.h"
#include "session/BatchFlusher.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pelmbaseutil
{

// The default destination, the file modules opened so far and the options.
// Safe to use from any number of threads at once; traces to different files
// never wait for each other.
class TraceSession
{
public:
    // Null, with the reason in failure (as StartRefusal.h writes it), when an
    // option is out of range or the default destination cannot be opened. Traces are written from
    // the levels in levels, which outlives the session.
    static std::unique_ptr<TraceSession> Open(const DebugMgrOptions &options,
                                              const TraceLevels &levels, std::string &failure);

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
    // Flush, then waits until the syslog target has taken what is queued, at
    // most the syslog client's shut-down bound: for FlushDebugMgr and the end
    // of the process.
    void FlushAndSend();
    // FlushAndSend at exit(), then says on standard error how many traces the
    // syslog target had not taken: the process ends without them.
    void FlushAtExit();
    void Reopen();
    DebugMgrStats Stats();

    // For ShutdownDebugMgr, before the session is withdrawn: the syslog
    // target's shut-down bound starts, and flushes waiting for it return.
    void BeginShutdown();
    // Flush, and the syslog target's shut-down: what it has not sent within
    // its bound is counted as lost (and told), so that Stats show it.
    void Close();

    // In the child of a fork, before any other thread exists there.
    void ResetAfterFork();

private:
    TraceSession(const DebugMgrOptions &options, const TraceLevels &levels,
                 std::unique_ptr<FileWriter> defaultWriter,
                 std::unique_ptr<SyslogDestination> syslog, const LineStyle &standardErrorStyle);

    bool Passes(PelmLogLevel level, std::string_view sender) const
    {
        return KnownLevel(level) <= levels_.ThresholdOf(sender);
    }
    // The default destination is Discard.
    bool DiscardsDefault() const { return !defaultIsSyslog_ && defaultWriter_ == nullptr; }
    bool WriteToDefault(const timespec &time, const TraceLineParts &parts);
    // A file module's trace to its file; inSyslog: it went to the syslog
    // target too.
    bool WriteToFile(const timespec &time, const TraceLineParts &parts, bool inSyslog);
    bool WriteToFileModule(FileWriter &writer, const timespec &time, const TraceLineParts &parts,
                           bool inSyslog);
    // A file module's trace that cannot reach its file goes to the default
    // destination, marked, unless it reached that already through syslog.
    void SendToDefaultInstead(const timespec &time, const TraceLineParts &parts, bool inSyslog);
    // Says on the default destination (or standard error) what outcome tells
    // about a destination.
    void Report(const FileWriter::Outcome &outcome, const FileWriter *writer,
                std::string_view fileModule);
    void ReportCannotOpen(std::string_view fileModule, const std::string &reason);
    void WriteOwnLine(PelmLogLevel level, const std::string &text, bool toStandardError);
    void FlushDue();

    const TraceLevels &levels_;
    const bool batching_;
    const FileModuleRoute route_;
    // How the manager's own lines on standard error are written.
    const LineStyle standardErrorStyle_;
    // Null unless the destination is Syslog or file modules travel there.
    const std::unique_ptr<SyslogDestination> syslog_;
    const bool defaultIsSyslog_;
    WriterList writers_;
    // Null for Discard and Syslog.
    FileWriter *const defaultWriter_;
    FileModules fileModules_;
    std::atomic<std::uint64_t> refusedNames_{0};
    // Last, so that it stops before anything it flushes goes.
    BatchFlusher flusher_;
};

} // namespace pelmbaseutil

#endif

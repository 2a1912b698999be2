// A session's default destination, or the one file modules' traces travel to
// as well: what every kind of destination does for the session, so that the
// session routes traces without knowing which kind it has. A new kind is a
// folder beside file/, stream/ and syslog/ with a class that implements this,
// and a row of session/DestinationTable.cpp that opens it. Files and the
// standard streams write through line writers (file/LineWriter.h), which the
// session flushes, reopens and resets after a fork through its WriterList,
// together with the file modules' writers.
#ifndef PELMBASEUTIL_DESTINATION_H
#define PELMBASEUTIL_DESTINATION_H

#include "destinations/WriteOutcome.h"
#include "format/TraceLineFormat.h"

#include "pelmbaseutil/DebugMgrStats.h"

#include <ctime>
#include <string>
#include <vector>

namespace pelmbaseutil
{

class Destination
{
public:
    virtual ~Destination() = default;

    // Lines for it are dropped unread: a trace for it is not even
    // time-stamped.
    virtual bool Discards() const { return false; }
    // Writes one trace; an error line after the recent lines it keeps.
    virtual WriteOutcome Write(const timespec &time, const TraceLineParts &parts) = 0;
    // Keeps a trace that the levels dropped as a recent line for the next
    // error line (destinations/RecentLines.h): file and standard stream
    // destinations do, when LineOptions::recentLines is set; others keep
    // none.
    virtual void KeepRecent(const timespec & /*time*/, const TraceLineParts & /*parts*/) {}
    // For a crash report, in a signal handler: writes the recent lines it
    // keeps with write(2) only (RecentLines::WriteKeptLinesTo).
    virtual void WriteRecentLinesForCrash() {}
    // A written line may wait in a buffer that the session's batch flusher
    // writes out.
    virtual bool Buffers() const { return false; }
    // Writes one of the manager's own lines; a failure is counted, never
    // reported again, which would go round in circles.
    virtual void WriteOwnLine(const timespec &time, const TraceLineParts &parts) = 0;

    // Waits until what it queued has been delivered, at most its shut-down
    // bound or until a shut-down begins.
    virtual void WaitUntilDelivered() {}
    // At the end of the process, after WaitUntilDelivered: what is still
    // queued is lost, and told on standard error.
    virtual void TellWhatIsLeftAtExit() {}
    // The shut-down's bound starts: waits for delivery return.
    virtual void BeginShutdown() {}
    // Delivers what it can within the bound and counts the rest as lost.
    virtual void Shutdown() {}
    // In the child of a fork, before any other thread exists there.
    virtual void AfterForkInChild() {}

    // "standard error", a file's path, "syslog <target>": for reports.
    virtual std::string Where() const = 0;
    // In a signal handler: where the crash report's line goes; standard error
    // for a destination that has no descriptor of its own.
    virtual int DescriptorFromSignalHandler() const { return 2; }
    // Adds its counts, if it keeps any, to a session's statistics.
    virtual void AddStats(std::vector<DestinationStats> &stats) = 0;
};

} // namespace pelmbaseutil

#endif

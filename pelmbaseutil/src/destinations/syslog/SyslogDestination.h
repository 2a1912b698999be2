// A session's syslog target: the traces of the default destination, when it
// is Syslog, and of the file modules that travel there, as messages of the
// stand-in's syslog client (syslog/SyslogClient.h), which sends them from a
// thread of its own.
#ifndef PELMBASEUTIL_SYSLOGDESTINATION_H
#define PELMBASEUTIL_SYSLOGDESTINATION_H

#include "destinations/syslog/SyslogClient.h"
#include "format/TraceLineFormat.h"

#include "pelmbaseutil/DebugMgrOptions.h"
#include "pelmbaseutil/DebugMgrStats.h"

#include <ctime>
#include <memory>
#include <string>

namespace pelmbaseutil
{

class SyslogDestination
{
public:
    // Null, with the reason in failure, when the target cannot be parsed or
    // a syslog option is out of range. Opens nothing: the client connects
    // when it first sends, and a collector that is not there yet is no error.
    // The client's warnings (a collector it cannot reach, traces a shut-down
    // lost) go to standard error in standardErrorStyle.
    static std::unique_ptr<SyslogDestination>
    Open(const DebugMgrOptions &options, const LineStyle &standardErrorStyle, std::string &failure);

    // Queues one trace; false when the queue turned it away. A file module's
    // trace carries its name beside its sender; a redirected one
    // carries no file module and starts its text with the marker that text
    // lines show.
    bool Send(const timespec &time, const TraceLineParts &parts);

    // "syslog <target>": messages sent, traces lost, the last failure.
    DestinationStats Stats() const;

    // Waits until what is queued has been sent, at most the shut-down bound
    // or until a shut-down begins.
    void WaitUntilSent() const { client_.WaitUntilSent(); }

    // At the end of the process, after WaitUntilSent: what is still queued
    // is lost, and told on standard error.
    void TellWhatIsLeftAtExit() const { client_.TellWhatIsLeftAtExit(); }

    // The shut-down's bound starts (SyslogClient::BeginShutdown).
    void BeginShutdown() { client_.BeginShutdown(); }
    // Sends what it can within the bound; what is left is counted as lost
    // and told on standard error.
    void Shutdown() { client_.Shutdown(); }

    // In the child of a fork, before any other thread exists there.
    void AfterForkInChild() { client_.AfterForkInChild(); }

private:
    explicit SyslogDestination(const SyslogClientOptions &options);

    const std::string where_;
    SyslogClient client_;
};

} // namespace pelmbaseutil

#endif

// A session's syslog target: the traces of the default destination, when it
// is Syslog, and of the file modules that travel there, as messages of the
// trace manager's syslog client (SyslogClient.h), which sends them from a
// thread of its own.
#ifndef PELMBASEUTIL_SYSLOGDESTINATION_H
#define PELMBASEUTIL_SYSLOGDESTINATION_H

#include "destinations/Destination.h"
#include "destinations/syslog/SyslogClient.h"
#include "format/TraceLineFormat.h"

#include "pelmbaseutil/DebugMgrOptions.h"
#include "pelmbaseutil/DebugMgrStats.h"

#include <ctime>
#include <memory>
#include <string>

namespace pelmbaseutil
{

class SyslogDestination final : public Destination
{
public:
    // For syslog options that passed config/OptionRules.h. Opens nothing: the
    // client connects when it first sends, and a collector that is not there
    // yet is no error.
    // The client's warnings (a collector it cannot reach, traces a shut-down
    // lost) go to standard error in standardErrorStyle.
    static std::unique_ptr<SyslogDestination> Open(const DebugMgrOptions &options,
                                                   const LineStyle &standardErrorStyle);

    // Queues one trace; Lost when the queue turned it away. A file module's
    // trace carries its name beside its sender; a redirected one carries no
    // file module and starts its text with the marker that text lines show.
    WriteOutcome Write(const timespec &time, const TraceLineParts &parts) override;
    void WriteOwnLine(const timespec &time, const TraceLineParts &parts) override
    {
        Send(time, parts);
    }

    void WaitUntilDelivered() override { client_.WaitUntilSent(); }
    void TellWhatIsLeftAtExit() override { client_.TellWhatIsLeftAtExit(); }
    // The shut-down's bound starts (SyslogClient::BeginShutdown).
    void BeginShutdown() override { client_.BeginShutdown(); }
    // Sends what it can within the bound; what is left is counted as lost
    // and told on standard error.
    void Shutdown() override { client_.Shutdown(); }
    void AfterForkInChild() override { client_.AfterForkInChild(); }

    // "syslog <target>"
    std::string Where() const override { return where_; }
    // Messages sent, traces lost, the last failure, the traces queued.
    void AddStats(std::vector<DestinationStats> &stats) override;

private:
    SyslogDestination(const SyslogClientOptions &options, bool threadId);

    bool Send(const timespec &time, const TraceLineParts &parts);

    const std::string where_;
    // LineOptions::threadId: messages show the thread id.
    const bool threadId_;
    SyslogClient client_;
};

} // namespace pelmbaseutil

#endif

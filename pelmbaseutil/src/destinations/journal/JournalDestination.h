// TraceDestination::Journal: the traces of the default destination, when it
// is the journal, and of the file modules that travel there, as entries of
// the journal's native protocol (JournalEntry.h), sent by the tracing thread
// itself (JournalSocket.h), which never waits for the journal.
//
// Losses are counted and told. An entry the journal does not take (no
// journal listens, its socket buffer is full) is lost, and the first loss
// of each outage is said once on standard error. Once the journal takes
// entries again, the next trace is preceded by one warning entry from the
// sender "pelmbaseutil":
//     journal: lost 80 traces since <RFC 3339 time of the first>: <why>
#ifndef PELMBASEUTIL_JOURNAL_JOURNALDESTINATION_H
#define PELMBASEUTIL_JOURNAL_JOURNALDESTINATION_H

#include "base/ForkSafe.h"
#include "destinations/Destination.h"
#include "destinations/journal/JournalEntry.h"
#include "destinations/journal/JournalSocket.h"
#include "format/TraceLineFormat.h"

#include "pelmbaseutil/DebugMgrOptions.h"
#include "pelmbaseutil/DebugMgrStats.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pelmbaseutil
{

class JournalDestination final : public Destination
{
public:
    // For options that passed config/OptionRules.h: the identifier is
    // syslog.appName (the program's name when empty), the facility
    // syslog.facility. Opens nothing: a journal that is not there yet is no
    // error. Its warnings go to standard error in standardErrorStyle.
    static std::unique_ptr<JournalDestination> Open(const DebugMgrOptions &options,
                                                    const LineStyle &standardErrorStyle);

    // Sends one trace; Lost when the journal did not take it.
    WriteOutcome Write(const timespec &time, const TraceLineParts &parts) override;
    void WriteOwnLine(const timespec &time, const TraceLineParts &parts) override
    {
        Send(time, parts);
    }
    void AfterForkInChild() override;

    std::string Where() const override { return "journal"; }
    // Entries sent (loss notices included), traces lost, the last failure.
    void AddStats(std::vector<DestinationStats> &stats) override;

private:
    JournalDestination(const DebugMgrOptions &options, const LineStyle &standardErrorStyle);

    bool Send(const timespec &time, const TraceLineParts &parts);
    JournalSendOutcome SendEntry(const TraceLineParts &parts);
    // After losses: sends the notice that tells them; false, with the reason,
    // when the journal still takes nothing.
    bool TellLossesFirst(std::string &reason);
    void CountLost(const timespec &time, const std::string &reason);

    JournalIdentity identity_;
    const LineStyle standardErrorStyle_;
    JournalSocket socket_;
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> lost_{0};
    // Set by the first loss of an outage, cleared by its notice: the one
    // thing the trace path reads while all goes well.
    std::atomic<bool> failing_{false};
    ForkSafe<std::mutex> failureLock_;
    // Under failureLock_.
    std::string lastError_;
    std::string outageReason_;
    std::uint64_t lostInOutage_ = 0;
    timespec outageStart_{};
};

} // namespace pelmbaseutil

#endif

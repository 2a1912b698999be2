/*
 * Sends each trace to the journal on the calling thread and keeps account of what was lost. A send
 * that fails goes to CountLost, which starts an outage by setting failing_. While that flag is
 * set, Send first has TellLossesFirst deliver the loss notice, and its own trace follows only once
 * the notice is taken. The totals are atomics, while the details of the outage are shared under
 * failureLock_.
 */
#include "destinations/journal/JournalDestination.h"

#include "destinations/stream/StandardErrorLines.h"
#include "format/TimeStamp.h"

namespace pelmbaseutil
{

namespace
{

// Each thread composes its entries in a buffer of its own; one grown by a
// huge text is given back.
thread_local std::string threadEntry;
constexpr std::size_t kEntryBufferKept = 64 * 1024;

} // namespace

std::unique_ptr<JournalDestination> JournalDestination::Open(const DebugMgrOptions &options,
                                                             const LineStyle &standardErrorStyle)
{
    return std::unique_ptr<JournalDestination>(new JournalDestination(options, standardErrorStyle));
}

JournalDestination::JournalDestination(const DebugMgrOptions &options,
                                       const LineStyle &standardErrorStyle)
    : identity_(options.syslog.appName, options.syslog.facility),
      standardErrorStyle_(standardErrorStyle)
{
}

WriteOutcome JournalDestination::Write(const timespec &time, const TraceLineParts &parts)
{
    WriteOutcome outcome;
    outcome.result = Send(time, parts) ? WriteResult::Written : WriteResult::Lost;
    return outcome;
}

bool JournalDestination::Send(const timespec &time, const TraceLineParts &parts)
{
    std::string reason;
    // When the notice is refused, this trace is counted as lost without being tried.
    if (failing_.load(std::memory_order_acquire) && !TellLossesFirst(reason))
    {
        CountLost(time, reason);
        return false;
    }
    const JournalSendOutcome outcome = SendEntry(parts);
    if (outcome.result != JournalSendResult::Sent)
    {
        CountLost(time, outcome.reason);
        return false;
    }
    written_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

JournalSendOutcome JournalDestination::SendEntry(const TraceLineParts &parts)
{
    std::string &entry = threadEntry;
    // Checked before composing, so a huge entry's memory stays until the thread's next entry;
    // clear() alone would keep the capacity.
    if (entry.capacity() > kEntryBufferKept)
    {
        std::string().swap(entry);
    }
    entry.clear();
    AppendJournalEntry(entry, identity_, parts);
    return socket_.Send(entry);
}

bool JournalDestination::TellLossesFirst(std::string &reason)
{
    const std::lock_guard<std::mutex> lock(failureLock_.Get());
    // Another thread may have delivered the notice while this one waited for the lock.
    if (!failing_.load(std::memory_order_relaxed))
    {
        return true;
    }
    const std::string notice =
        "journal: lost " + std::to_string(lostInOutage_) + " traces since " +
        TimeStampText(outageStart_, Rfc3339Style(standardErrorStyle_.textTime.zone)) + ": " +
        outageReason_;
    // Goes through SendEntry because Send would come back here and lock failureLock_ a second
    // time.
    const JournalSendOutcome outcome =
        SendEntry(TraceLineParts{PELM_LOG_WARNING, kManagerSender, notice, {}, Redirect::None});
    if (outcome.result != JournalSendResult::Sent)
    {
        reason = outcome.reason;
        return false;
    }
    written_.fetch_add(1, std::memory_order_relaxed);
    lostInOutage_ = 0;
    failing_.store(false, std::memory_order_release);
    return true;
}

void JournalDestination::CountLost(const timespec &time, const std::string &reason)
{
    lost_.fetch_add(1, std::memory_order_relaxed);
    const std::lock_guard<std::mutex> lock(failureLock_.Get());
    // Each loss raises the count and replaces lastError_, but only the first of an outage sets its
    // start and reason and warns.
    ++lostInOutage_;
    lastError_ = reason;
    if (failing_.load(std::memory_order_relaxed))
    {
        return;
    }
    failing_.store(true, std::memory_order_release);
    outageStart_ = time;
    outageReason_ = reason;
    WarnOnStandardError(standardErrorStyle_, "cannot send to the journal: " + reason +
                                                 "; its traces are lost until it takes them");
}

void JournalDestination::AfterForkInChild()
{
    socket_.AfterForkInChild();
    identity_.TakeThisProcessId();
    // Only the forking thread exists in the child, so a lock held by another thread at the fork
    // would never be released.
    failureLock_.ResetAfterFork();
}

void JournalDestination::AddStats(std::vector<DestinationStats> &stats)
{
    std::string lastError;
    {
        // The string is copied under the lock because CountLost may be assigning it in another
        // thread.
        const std::lock_guard<std::mutex> lock(failureLock_.Get());
        lastError = lastError_;
    }
    stats.push_back(DestinationStats{Where(), written_.load(std::memory_order_relaxed),
                                     lost_.load(std::memory_order_relaxed), std::move(lastError),
                                     0});
}

} // namespace pelmbaseutil

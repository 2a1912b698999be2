// The body of a syslog client's sending thread: takes records from the
// queue, makes them messages, keeps a connection and backs off while the
// collector cannot be reached (SyslogClient.h says how).
#ifndef PELMBASEUTIL_SYSLOG_SYSLOGSENDER_H
#define PELMBASEUTIL_SYSLOG_SYSLOGSENDER_H

#include "destinations/syslog/SyslogClientOptions.h"
#include "destinations/syslog/SyslogConnection.h"
#include "destinations/syslog/SyslogQueue.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pelmbaseutil
{

// What a client counts, shared by its callers and its sending thread.
class SyslogCounters
{
public:
    std::atomic<std::uint64_t> sent{0};
    std::atomic<std::uint64_t> lost{0};
    std::atomic<std::uint64_t> cut{0};

    // Whether a socket is open, and why the last failure happened: changed
    // and read together, so that a reader never sees one without the other.
    void SetConnected(bool connected);
    void SetFailure(std::string error, bool connected);
    void ReadConnection(SyslogClientStats &stats) const;

private:
    mutable std::mutex mutex_;
    bool connected_ = false;
    std::string lastError_;
};

class SyslogSender
{
public:
    SyslogSender(const SyslogClientOptions &options, SyslogQueue &queue, SyslogCounters &counters,
                 const SyslogStopTime &stop);

    // Sends until the queue is stopped and empty, or the stop time passes.
    void Run();

    // The open socket's descriptor or -1 (SyslogConnection::Descriptor).
    int Descriptor() const { return connection_->Descriptor(); }

private:
    // Connects when the connection is not open; false, after the back-off
    // of the failure, when it cannot.
    bool EnsureConnected();
    void SendBatch();
    // To a connection that confirms delivery: sends the batch's messages one
    // by one, whole; they count as sent once acknowledged.
    void SendBatchReliably();
    // Waits for the acknowledgement of what was sent (a graceful close),
    // connecting again and sending it again as long as that fails.
    void SettleUnacknowledged();
    // The oldest count of unacknowledged_ have gone: acknowledged (sent), or
    // lost.
    void FinishUnacknowledged(std::size_t count, bool sent);
    void AddDropNotice(const SyslogDrops &drops);
    // Makes wire_ the frames of the records from first on, up to a write's
    // worth; returns how many records it holds.
    std::size_t BuildFrames(std::size_t first);
    // Makes wire_ the datagram of one record; true when its text was cut.
    bool BuildDatagram(std::size_t record);
    // The records from first, count of them, have gone: sent or lost.
    void Finish(std::size_t first, std::size_t count, bool sent);
    // Counts the failure, says so when it is the first since the last
    // success, and backs off.
    void Failed(std::string error);
    // Appends the message of one record in the client's form.
    bool AppendMessage(std::string &out, const SyslogRecord &record, std::size_t maxBytes) const;

    const SyslogTarget target_;
    SyslogIdentity identity_;
    const bool localForm_;
    const std::chrono::milliseconds reconnectMin_;
    const std::chrono::milliseconds reconnectMax_;
    const std::function<void(const std::string &)> warn_;
    SyslogQueue &queue_;
    SyslogCounters &counters_;
    const SyslogStopTime &stop_;
    // The target's transport's (SyslogTransportForm::open).
    const std::unique_ptr<SyslogConnection> connection_;
    // Connections that confirm delivery: the messages sent and not
    // acknowledged yet, oldest first, and whether each holds a line of the
    // queue (a drop notice holds none).
    std::deque<bool> unacknowledged_;
    std::chrono::milliseconds backoff_;
    // A failure was told and no message has gone out since.
    bool failing_ = false;
    // Working memory, kept between batches so that its capacity is reused.
    std::vector<SyslogRecord> batch_;
    // How many records at the end of batch_ are notices, not queued records,
    // and the text of the one there can be.
    std::size_t notices_ = 0;
    std::string noticeText_;
    std::string message_;
    std::string wire_;
    std::vector<std::size_t> frameEnds_;
};

} // namespace pelmbaseutil

#endif

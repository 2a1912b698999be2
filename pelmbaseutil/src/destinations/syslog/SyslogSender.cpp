/*
 * Moves trace records from the queue to one syslog connection, on a single sending thread that
 * runs the loop in Run. Each batch goes out as gathered frames, single datagrams or, where the
 * connection confirms delivery, message by message with the outcome settled later. A queued record
 * keeps its room in the queue until it is known to be sent or given up as lost, and only then is
 * the room released and the counter raised. Failures pass through Failed, which sleeps the
 * back-off itself, so the sending loops can simply try again.
 */
#include "destinations/syslog/SyslogSender.h"

#include "destinations/syslog/SyslogLocalMessage.h"

#include <algorithm>
#include <utility>

namespace pelmbaseutil
{

namespace
{

constexpr std::string_view kNoticeSender = "pelmbaseutil";
// Frames are gathered into writes of about this many bytes.
constexpr std::size_t kStreamWriteBytes = std::size_t{64} << 10;
// RELP: how long the queue stays empty before what was sent is settled
// (a graceful close waits for its acknowledgements): a flush waits about
// this long more, and a trickle of traces makes at most this many sessions.
constexpr std::chrono::milliseconds kSettleAfterIdle{50};

constexpr std::size_t kMaxSyslogAddedBytes = kMaxSyslogThreadIdBytes + kMaxSyslogFieldsBytes;
static_assert(kMaxSyslogPrefixBytes + kMaxSyslogAddedBytes < kMaxSyslogDatagramBytes &&
                  kMaxSyslogLocalPrefixBytes + kMaxSyslogAddedBytes < kMaxSyslogDatagramBytes,
              "every datagram has room for the start of its text");

} // namespace

// Leaves lastError_ as it was, so the reason for the last failure can still be read after a
// reconnect.
void SyslogCounters::SetConnected(bool connected)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    connected_ = connected;
}

void SyslogCounters::SetFailure(std::string error, bool connected)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    connected_ = connected;
    lastError_ = std::move(error);
}

void SyslogCounters::ReadConnection(SyslogClientStats &stats) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    stats.connected = connected_;
    stats.lastError = lastError_;
}

// The lower bound of 1 ms matters because the back-off grows by doubling, and zero would stay
// zero. A maximum below the minimum is raised to it. The queue, the counters and the stop time are
// held by reference and must outlive the sender.
SyslogSender::SyslogSender(const SyslogClientOptions &options, SyslogQueue &queue,
                           SyslogCounters &counters, const SyslogStopTime &stop)
    : target_(options.target), identity_(options.identity),
      localForm_(SendsLocalSyslogForm(options.format, options.target.transport)),
      reconnectMin_(std::max(options.reconnectMin, std::chrono::milliseconds(1))),
      reconnectMax_(std::max(options.reconnectMax, reconnectMin_)), warn_(options.warn),
      queue_(queue), counters_(counters), stop_(stop),
      connection_(FormOf(options.target.transport).open(options)), backoff_(reconnectMin_)
{
}

void SyslogSender::Run()
{
    while (!stop_.HasPassed())
    {
        // Only while acknowledgements are due is the wait for records bounded, so that a quiet
        // queue leads to settling them.
        if (!unacknowledged_.empty() &&
            !queue_.WaitForRecords(SyslogClock::now() + kSettleAfterIdle))
        {
            SettleUnacknowledged();
            continue;
        }
        if (!queue_.Take(batch_))
        {
            break;
        }
        SendBatch();
        batch_.clear();
        // Drops are announced once what was queued before them has gone out
        // and the queue has room again: one notice for a whole outage.
        const SyslogDrops drops = queue_.TakeDrops();
        if (drops.count > 0 && !stop_.HasPassed())
        {
            AddDropNotice(drops);
            SendBatch();
            batch_.clear();
            // Left at 1, the next batch would have its last queued record taken for a notice, and
            // that record's room would not be released.
            notices_ = 0;
        }
    }
    connection_->CloseAfterSending(stop_);
    // What the collector did not acknowledge by the end is lost.
    FinishUnacknowledged(connection_->TakeAcknowledged(), true);
    // Whatever the line above left over is given up, which also releases its room in the queue.
    FinishUnacknowledged(unacknowledged_.size(), false);
    counters_.SetConnected(false);
}

// Expects an empty batch_, or one that ends in notices, because notices are told from queued
// records by position alone. The text is built in a member so that it outlives this call, until
// the batch has been sent.
void SyslogSender::AddDropNotice(const SyslogDrops &drops)
{
    noticeText_ = "syslog: lost " + std::to_string(drops.count) + " trace lines since ";
    AppendRfc3339Time(noticeText_, drops.since, identity_.timeZone);
    noticeText_ += ": the queue to " + SyslogTargetText(target_) + " was full";
    batch_.push_back(SyslogRecord{std::chrono::system_clock::now(), PELM_LOG_WARNING, kNoticeSender,
                                  std::string_view(), noticeText_});
    ++notices_;
}

bool SyslogSender::EnsureConnected()
{
    if (connection_->IsOpen())
    {
        return true;
    }
    std::string error;
    if (!connection_->Connect(stop_, error))
    {
        // This sleeps the back-off before false is returned, so callers may loop at once without
        // spinning.
        Failed(std::move(error));
        return false;
    }
    counters_.SetConnected(true);
    return true;
}

void SyslogSender::SendBatch()
{
    if (connection_->ConfirmsDelivery())
    {
        SendBatchReliably();
        return;
    }
    std::size_t next = 0;
    while (next < batch_.size())
    {
        if (stop_.HasPassed())
        {
            // The stop time gives up the rest: with 10 records and next at 4, the last 6 are
            // finished as not sent.
            Finish(next, batch_.size() - next, false);
            return;
        }
        if (!EnsureConnected())
        {
            continue;
        }
        std::string error;
        const bool stream = connection_->IsStream();
        bool cut = false;
        std::size_t count = 1;
        if (stream)
        {
            count = BuildFrames(next);
        }
        else
        {
            cut = BuildDatagram(next);
        }
        std::size_t accepted = 0;
        const SyslogSendOutcome outcome = connection_->Send(wire_, stop_, accepted, error);
        if (outcome == SyslogSendOutcome::Sent)
        {
            // Counted only on success, since a datagram that fails is built again and would be
            // counted twice.
            counters_.cut += cut ? 1 : 0;
            Finish(next, count, true);
            next += count;
            // One success ends the outage: the next failure waits the shortest time again and is
            // warned about again.
            backoff_ = reconnectMin_;
            failing_ = false;
            continue;
        }
        if (outcome == SyslogSendOutcome::TooLong)
        {
            // Trying again would not make the message shorter, so this one record is given up and
            // the batch goes on without a back-off.
            Finish(next, 1, false);
            next += 1;
            counters_.SetFailure(std::move(error), connection_->IsOpen());
            continue;
        }
        // The frames that went out whole count as sent; the rest go again.
        const std::size_t whole = static_cast<std::size_t>(
            std::upper_bound(frameEnds_.begin(), frameEnds_.end(), accepted) - frameEnds_.begin());
        if (stream && whole > 0)
        {
            Finish(next, whole, true);
            next += whole;
        }
        if (outcome == SyslogSendOutcome::Broken)
        {
            Failed(std::move(error));
        }
        else
        {
            counters_.SetFailure(std::move(error), connection_->IsOpen());
        }
    }
}

void SyslogSender::SendBatchReliably()
{
    // Records from this index on are notices. In a batch that holds just a notice it is 1 - 1 = 0,
    // so the notice is marked as holding no line.
    const std::size_t queuedEnd = batch_.size() - notices_;
    std::size_t next = 0;
    while (next < batch_.size())
    {
        if (stop_.HasPassed())
        {
            Finish(next, batch_.size() - next, false);
            return;
        }
        if (!EnsureConnected())
        {
            continue;
        }
        std::string error;
        message_.clear();
        AppendMessage(message_, batch_[next], kNoSyslogMessageBound);
        std::size_t accepted = 0;
        const SyslogSendOutcome outcome = connection_->Send(message_, stop_, accepted, error);
        if (outcome == SyslogSendOutcome::Stopped)
        {
            // Too near the stop time to wait for the collector again.
            counters_.SetFailure(std::move(error), connection_->IsOpen());
            Finish(next, batch_.size() - next, false);
            return;
        }
        // Sent, or kept to go again on the next session.
        unacknowledged_.push_back(next < queuedEnd);
        ++next;
        FinishUnacknowledged(connection_->TakeAcknowledged(), true);
        if (outcome == SyslogSendOutcome::Broken)
        {
            Failed(std::move(error));
        }
    }
}

void SyslogSender::SettleUnacknowledged()
{
    // Opening a new session already sends the kept messages again, so nothing is resent here. If
    // it fails, unacknowledged_ stays filled and Run comes back to this method.
    if (!EnsureConnected())
    {
        return;
    }
    connection_->CloseAfterSending(stop_);
    counters_.SetConnected(false);
    FinishUnacknowledged(connection_->TakeAcknowledged(), true);
    if (!unacknowledged_.empty())
    {
        Failed("close " + SyslogTargetText(target_) + ": the collector acknowledged not all " +
               "that was sent");
    }
}

void SyslogSender::FinishUnacknowledged(std::size_t count, bool sent)
{
    count = std::min(count, unacknowledged_.size());
    // Returning here keeps a call that brought no acknowledgement from resetting the back-off and
    // the failure state below.
    if (count == 0)
    {
        return;
    }
    std::size_t lines = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        // Flags true, true, false release two lines. The three messages then add 3 to sent, or 2
        // to lost, because a notice is no lost trace.
        lines += unacknowledged_.front() ? 1U : 0U;
        unacknowledged_.pop_front();
    }
    queue_.Release(lines);
    if (sent)
    {
        counters_.sent += count;
        backoff_ = reconnectMin_;
        failing_ = false;
    }
    else
    {
        counters_.lost += lines;
    }
}

// Each frame is the message's length in bytes, a space and the message: "hello" becomes "5 hello",
// which ends at 7. The size is tested before a frame is added, so at 65535 bytes one more still
// goes in and a write can pass the 64 KiB mark by that frame.
std::size_t SyslogSender::BuildFrames(std::size_t first)
{
    wire_.clear();
    frameEnds_.clear();
    std::size_t record = first;
    while (record < batch_.size() && (record == first || wire_.size() < kStreamWriteBytes))
    {
        message_.clear();
        AppendMessage(message_, batch_[record], kNoSyslogMessageBound);
        wire_ += std::to_string(message_.size());
        wire_ += ' ';
        wire_ += message_;
        frameEnds_.push_back(wire_.size());
        ++record;
    }
    return record - first;
}

bool SyslogSender::BuildDatagram(std::size_t record)
{
    wire_.clear();
    // Ends left from earlier frames would otherwise be compared with this datagram's accepted
    // bytes.
    frameEnds_.clear();
    return AppendMessage(wire_, batch_[record], kMaxSyslogDatagramBytes);
}

bool SyslogSender::AppendMessage(std::string &out, const SyslogRecord &record,
                                 std::size_t maxBytes) const
{
    return localForm_ ? AppendSyslogLocalMessage(out, identity_, record, maxBytes)
                      : AppendSyslogMessage(out, identity_, record, maxBytes);
}

void SyslogSender::Finish(std::size_t first, std::size_t count, bool sent)
{
    // Notices, at the end of the batch, take no room in the queue, and one
    // that cannot be sent is no lost trace.
    const std::size_t queuedEnd = batch_.size() - notices_;
    // Both ends are clamped to the queued part: with 5 records, the last a notice, finishing 2
    // from index 3 gives 4 - 3 = 1 line. A notice alone gives 0.
    const std::size_t lines = std::min(first + count, queuedEnd) - std::min(first, queuedEnd);
    queue_.Release(lines);
    if (sent)
    {
        counters_.sent += count;
    }
    else
    {
        counters_.lost += lines;
    }
}

void SyslogSender::Failed(std::string error)
{
    // Past the stop time the shut-down has told what was lost, and may have
    // left this thread running after its host is gone.
    if (!failing_ && warn_ && !stop_.HasPassed())
    {
        warn_("cannot send to syslog " + SyslogTargetText(target_) + ": " + error +
              "; its traces wait in the queue until it takes them");
    }
    failing_ = true;
    counters_.SetFailure(std::move(error), connection_->IsOpen());
    const SyslogClock::time_point end = SyslogClock::now() + backoff_;
    for (;;)
    {
        // The stop time is read again each round and Sleep may return early, so the loop goes by
        // the clock.
        const SyslogClock::time_point until = std::min(end, stop_.Get());
        if (SyslogClock::now() >= until)
        {
            break;
        }
        queue_.Sleep(until);
    }
    // Doubled after the wait, so the first failure waits reconnectMin_. From 500 ms with a maximum
    // of 3 s the waits are 500, 1000, 2000, 3000 and then 3000 ms again.
    backoff_ = std::min(backoff_ * 2, reconnectMax_);
}

} // namespace pelmbaseutil

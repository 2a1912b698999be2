/*
 * Hands traces from pushing threads to a taking thread within a line and a byte bound, and
 * remembers where among the waiting records the first drop fell. Push claims room and Take moves
 * records out without freeing it; Release does that later, so records being sent still count.
 * TakeDrops follows a Take, which marks the drop's place as reached. The changing state is guarded
 * by mutex_.
 */
#include "syslog/SyslogQueue.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

namespace pelmbaseutil
{

// Lengths are kept instead of views into bytes_, since moving the record may move its characters;
// a View holds only while the record stays put.
SyslogQueuedRecord::SyslogQueuedRecord(std::chrono::system_clock::time_point time,
                                       PelmLogLevel level, std::string_view sender,
                                       std::string_view fileModule, std::string_view text)
    : time_(time), level_(level), senderBytes_(sender.size()), fileModuleBytes_(fileModule.size())
{
    bytes_.reserve(sender.size() + fileModule.size() + text.size());
    bytes_.append(sender).append(fileModule).append(text);
}

SyslogRecord SyslogQueuedRecord::View() const
{
    const std::string_view bytes(bytes_);
    SyslogRecord record;
    record.time = time_;
    record.level = level_;
    record.sender = bytes.substr(0, senderBytes_);
    record.fileModule = bytes.substr(senderBytes_, fileModuleBytes_);
    record.text = bytes.substr(senderBytes_ + fileModuleBytes_);
    return record;
}

SyslogQueue::SyslogQueue(std::size_t maxLines, std::size_t maxBytes)
    : maxLines_(std::max<std::size_t>(maxLines, 1)), maxBytes_(std::max<std::size_t>(maxBytes, 1))
{
}

bool SyslogQueue::Push(SyslogQueuedRecord &&record)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopped_)
    {
        return false;
    }
    // bytes_ stays within maxBytes_, so the difference cannot wrap: with 90 of 100 bytes used, 10
    // more fit and 11 do not.
    const bool full = lines_ >= maxLines_ || record.Bytes() > maxBytes_ - bytes_;
    if (full)
    {
        // Only the first drop of a run sets the time and the place; later ones just add to the
        // count.
        if (drops_.count++ == 0)
        {
            drops_.since = record.Time();
            drops_.recordsAhead = waiting_.size();
        }
    }
    else
    {
        ++lines_;
        bytes_ += record.Bytes();
        waiting_.push_back(std::move(record));
    }
    // A drop wakes the taker too: a record larger than the byte bound is
    // turned away by an empty queue.
    const bool wake = takerWaits_;
    lock.unlock();
    if (wake)
    {
        wake_.notify_one();
    }
    return !full;
}

bool SyslogQueue::Take(std::vector<SyslogQueuedRecord> &batch)
{
    std::unique_lock<std::mutex> lock(mutex_);
    takerWaits_ = true;
    wake_.wait(lock, [this] { return !waiting_.empty() || drops_.count > 0 || stopped_; });
    takerWaits_ = false;
    if (waiting_.empty() && drops_.count == 0)
    {
        return false;
    }
    // With five waiting and a drop after the third, batch gets three and two stay for the next
    // Take. A drop ahead of them all gives true with an empty batch, and until TakeDrops clears it
    // the next Take does not wait either.
    if (drops_.count > 0 && drops_.recordsAhead < waiting_.size())
    {
        const auto ahead = waiting_.begin() + static_cast<std::ptrdiff_t>(drops_.recordsAhead);
        batch.assign(std::make_move_iterator(waiting_.begin()), std::make_move_iterator(ahead));
        waiting_.erase(waiting_.begin(), ahead);
    }
    else
    {
        // Swapped, so that both buffers keep their capacity: no allocation
        // once they have grown.
        batch.swap(waiting_);
    }
    drops_.recordsAhead = 0;
    return true;
}

SyslogDrops SyslogQueue::TakeDrops()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (drops_.recordsAhead > 0)
    {
        return SyslogDrops{};
    }
    return std::exchange(drops_, SyslogDrops{});
}

// The totals must match records already taken, as both counters are unsigned and would wrap.
// Nobody is woken, because Push refuses and does not wait for room.
void SyslogQueue::Release(std::size_t lines, std::size_t bytes)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    lines_ -= lines;
    bytes_ -= bytes;
}

void SyslogQueue::Stop()
{
    {
        // Set under the mutex, so that a thread between its check and its wait cannot miss the
        // wake-up.
        const std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    wake_.notify_all();
}

void SyslogQueue::Sleep(SyslogClock::time_point until)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Compared with its value on entry, so a Sleep begun after Stop still lasts its full time.
    const bool wasStopped = stopped_;
    wake_.wait_until(lock, until, [&] { return stopped_ != wasStopped; });
}

std::size_t SyslogQueue::Discard()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t discarded = waiting_.size();
    // Taken records are no longer in waiting_, so their room stays counted until Release.
    for (const SyslogQueuedRecord &record : waiting_)
    {
        bytes_ -= record.Bytes();
    }
    lines_ -= discarded;
    waiting_.clear();
    return discarded;
}

std::size_t SyslogQueue::Lines() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

} // namespace pelmbaseutil

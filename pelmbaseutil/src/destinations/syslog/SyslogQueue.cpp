/*
 * Copies traces from pushing threads into a byte ring and hands them, in order, to one sending
 * thread. Three growing counters describe the state, with released_ <= taken_ <= pushed_: Push
 * raises the first of the three steps, Take the second, Release the last, and only then is the
 * room reused. The sender calls Take, then TakeDrops, then Release once the views are no longer
 * needed. The counters, offsets and drop count change under mutex_.
 */
#include "destinations/syslog/SyslogQueue.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace pelmbaseutil
{

namespace
{

// Record sizes are multiples of this, so each record starts where its header and TraceField views
// are aligned.
constexpr std::size_t kAlignment = 8;
constexpr std::size_t kNoRoom = std::numeric_limits<std::size_t>::max();

// What the ring holds ahead of a record's bytes.
struct RecordHeader
{
    std::int64_t timeTicks;
    std::int32_t level;
    std::uint32_t senderBytes;
    std::uint32_t fileModuleBytes;
    std::uint32_t textBytes;
    std::uint32_t fieldCount;
    std::int32_t threadId;
};
static_assert(sizeof(RecordHeader) == kSyslogRecordHeaderBytes);
// The fields' views follow the header, aligned as the record is.
static_assert(kSyslogRecordHeaderBytes % alignof(TraceField) == 0 && alignof(TraceField) <= 8 &&
              sizeof(TraceField) % alignof(TraceField) == 0);

std::size_t RoundUp(std::size_t bytes)
{
    // 33 bytes become (33 + 7) / 8 * 8 = 40, while 32 stay 32.
    return (bytes + kAlignment - 1) / kAlignment * kAlignment;
}

// A record: its header, a TraceField for each context field (views into the
// record's own bytes, so that a reader gets them as they are), then the
// sender, file module and text, then each field's name and value.
std::size_t RecordBytes(const RecordHeader &header, TraceFieldList fields)
{
    std::size_t bytes = sizeof(RecordHeader) + header.fieldCount * sizeof(TraceField) +
                        header.senderBytes + header.fileModuleBytes + header.textBytes;
    for (const TraceField &field : fields)
    {
        bytes += field.name.size() + field.value.size();
    }
    return RoundUp(bytes);
}

// Copies part to out, which it advances.
char *CopyPart(char *out, std::string_view part)
{
    // An empty view may hold a null pointer, which memcpy must not get.
    if (!part.empty())
    {
        std::memcpy(out, part.data(), part.size());
    }
    return out + part.size();
}

bool FitsAHeader(std::string_view part)
{
    // Strictly below the maximum, so that the length survives the cast to the header's 32-bit
    // field.
    return part.size() < std::numeric_limits<std::uint32_t>::max();
}

} // namespace

// The byte bound is rounded down to whole units of 8: 100 gives 96. At least one line is needed
// because indexes are taken modulo maxLines_. Members are initialized in their order of
// declaration, so ring_ and offsets_ can use the bounds set before them.
SyslogQueue::SyslogQueue(std::size_t maxLines, std::size_t maxBytes)
    : maxLines_(std::max<std::size_t>(maxLines, 1)),
      ringBytes_(std::max<std::size_t>(maxBytes / kAlignment * kAlignment, 64)),
      ring_(new char[ringBytes_]), offsets_(maxLines_)
{
}

// The caller holds mutex_. The result is one contiguous place, as a record is never split at the
// ring's end.
std::size_t SyslogQueue::FindRoom(std::size_t bytes) const
{
    if (pushed_ - released_ >= maxLines_)
    {
        return kNoRoom;
    }
    // An empty queue starts again at 0 wherever tail_ stood, so a record may use the whole ring.
    // The counters decide this, since head_ == tail_ also describes a full ring.
    if (pushed_ == released_)
    {
        return bytes <= ringBytes_ ? 0 : kNoRoom;
    }
    // In a ring of 256 with head_ 64 and tail_ 200, 56 bytes go to 200, 64 bytes go to 0, and 72
    // bytes are turned away although 120 are free in all.
    if (tail_ > head_)
    {
        // Free: from tail_ to the ring's end, and from its start to head_.
        if (bytes <= ringBytes_ - tail_)
        {
            return tail_;
        }
        return bytes <= head_ ? 0 : kNoRoom;
    }
    // Free: from tail_ to head_ (nothing when they meet).
    return bytes <= head_ - tail_ ? tail_ : kNoRoom;
}

bool SyslogQueue::Push(const SyslogRecord &record)
{
    // Checked before the casts below, which would shorten a larger length silently; the size
    // computed from such a header is not used.
    const bool representable = FitsAHeader(record.sender) && FitsAHeader(record.fileModule) &&
                               FitsAHeader(record.text) &&
                               record.fields.size() < std::numeric_limits<std::uint32_t>::max();
    RecordHeader header{};
    header.timeTicks = static_cast<std::int64_t>(record.time.time_since_epoch().count());
    header.level = static_cast<std::int32_t>(record.level);
    header.senderBytes = static_cast<std::uint32_t>(record.sender.size());
    header.fileModuleBytes = static_cast<std::uint32_t>(record.fileModule.size());
    header.textBytes = static_cast<std::uint32_t>(record.text.size());
    header.fieldCount = static_cast<std::uint32_t>(record.fields.size());
    header.threadId = static_cast<std::int32_t>(record.threadId);
    const std::size_t bytes = RecordBytes(header, record.fields);

    std::unique_lock<std::mutex> lock(mutex_);
    // A push after Stop is refused without being counted as a drop.
    if (stopped_)
    {
        return false;
    }
    const std::size_t at = representable ? FindRoom(bytes) : kNoRoom;
    if (at == kNoRoom)
    {
        // Only the first drop of a run sets the time and the position of the notice; later ones
        // just raise the count.
        if (drops_.count++ == 0)
        {
            drops_.since = record.time;
            drops_.recordsAhead = pushed_ - taken_;
        }
    }
    else
    {
        char *out = ring_.get() + at;
        std::memcpy(out, &header, sizeof header);
        char *views = out + sizeof header;
        out = views + record.fields.size() * sizeof(TraceField);
        for (const std::string_view part : {record.sender, record.fileModule, record.text})
        {
            out = CopyPart(out, part);
        }
        for (const TraceField &field : record.fields)
        {
            // The view is made before CopyPart advances out, so it points at the ring's copy and
            // not at the caller's bytes.
            const std::string_view name(out, field.name.size());
            out = CopyPart(out, field.name);
            const std::string_view value(out, field.value.size());
            out = CopyPart(out, field.value);
            new (views) TraceField{name, value};
            views += sizeof(TraceField);
        }
        // The slot is free: FindRoom made sure that fewer than maxLines_ records are unreleased.
        offsets_[pushed_ % maxLines_] = at;
        ++pushed_;
        if (pushed_ - released_ == 1)
        {
            head_ = at;
        }
        // A record that ends exactly at the ring's end sends tail_ back to 0, so tail_ stays a
        // valid offset.
        tail_ = at + bytes == ringBytes_ ? 0 : at + bytes;
    }
    // A drop wakes the taker too: a record larger than the ring is turned
    // away by an empty queue. One wake-up is enough for every push until the
    // taker waits again.
    const bool wake = std::exchange(takerWaits_, false);
    lock.unlock();
    if (wake)
    {
        wake_.notify_one();
    }
    return at != kNoRoom;
}

// Needs no lock for a record that is taken and not released, because Push writes neither its bytes
// nor its slot.
SyslogRecord SyslogQueue::ReadRecord(std::uint64_t index) const
{
    const char *in = ring_.get() + offsets_[index % maxLines_];
    RecordHeader header;
    std::memcpy(&header, in, sizeof header);
    in += sizeof header;
    SyslogRecord record;
    record.fields =
        TraceFieldList(std::launder(reinterpret_cast<const TraceField *>(in)), header.fieldCount);
    record.threadId = static_cast<pid_t>(header.threadId);
    in += header.fieldCount * sizeof(TraceField);
    record.time = std::chrono::system_clock::time_point(
        std::chrono::system_clock::duration(header.timeTicks));
    record.level = static_cast<PelmLogLevel>(header.level);
    record.sender = std::string_view(in, header.senderBytes);
    in += header.senderBytes;
    record.fileModule = std::string_view(in, header.fileModuleBytes);
    in += header.fileModuleBytes;
    record.text = std::string_view(in, header.textBytes);
    return record;
}

bool SyslogQueue::Take(std::vector<SyslogRecord> &batch)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The loop rechecks after each wake-up, since a wait can end without a reason.
    while (pushed_ == taken_ && drops_.count == 0 && !stopped_)
    {
        takerWaits_ = true;
        wake_.wait(lock);
    }
    takerWaits_ = false;
    // Stop does not discard what waits: it is still handed out, and false comes only once nothing
    // is left.
    if (pushed_ == taken_ && drops_.count == 0)
    {
        return false;
    }
    const std::uint64_t first = taken_;
    const std::uint64_t waiting = pushed_ - taken_;
    // With a drop after 3 waiting records and 2 pushed later, this takes 3; the 2 wait for a later
    // Take. If the drop had none ahead, the batch stays empty and the result is still true.
    const std::uint64_t count = drops_.count > 0 ? std::min(waiting, drops_.recordsAhead) : waiting;
    taken_ += count;
    // Opens the way for TakeDrops, which reports nothing while this is above zero.
    drops_.recordsAhead = 0;
    lock.unlock();
    // Taken records are the sending thread's until released: the offsets and
    // bytes are read without the lock.
    for (std::uint64_t index = first; index < first + count; ++index)
    {
        batch.push_back(ReadRecord(index));
    }
    return true;
}

bool SyslogQueue::WaitForRecords(SyslogClock::time_point until)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const auto waiting = [this] { return pushed_ != taken_ || drops_.count > 0; };
    takerWaits_ = true;
    wake_.wait_until(lock, until, [&] { return waiting() || stopped_; });
    takerWaits_ = false;
    return waiting();
}

SyslogDrops SyslogQueue::TakeDrops()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (drops_.recordsAhead > 0)
    {
        return SyslogDrops{};
    }
    // Resetting the count also lets the next Take go past the position of the drop.
    return std::exchange(drops_, SyslogDrops{});
}

void SyslogQueue::Release(std::size_t lines)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // lines must not exceed the records taken and unreleased, or bytes still to be read would be
    // overwritten.
    released_ += lines;
    if (released_ != pushed_)
    {
        // Going by the next record's offset also frees bytes skipped at the ring's end. When
        // nothing is left, head_ is stale until the next Push sets it.
        head_ = offsets_[released_ % maxLines_];
    }
}

void SyslogQueue::Stop()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so that a waiter cannot miss it between its check and its wait.
        stopped_ = true;
    }
    wake_.notify_all();
}

void SyslogQueue::Sleep(SyslogClock::time_point until)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Once stopped, the flag no longer changes, so a later Sleep lasts its full time instead of
    // returning at once.
    const bool wasStopped = stopped_;
    wake_.wait_until(lock, until, [&] { return stopped_ != wasStopped; });
}

std::size_t SyslogQueue::Discard()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    const std::uint64_t discarded = pushed_ - taken_;
    // Moving both counters empties the queue; records that were taken and unreleased would lose
    // their room here.
    taken_ = pushed_;
    released_ = pushed_;
    return static_cast<std::size_t>(discarded);
}

std::size_t SyslogQueue::Lines() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<std::size_t>(pushed_ - released_);
}

} // namespace pelmbaseutil

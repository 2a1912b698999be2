// The bounded queue between the callers that push traces and the client's
// sending thread, with the count of what its bounds turned away.
//
// Records are copied into one ring of bytes allocated up front, so that a
// push allocates nothing: each takes a header of kSyslogRecordHeaderBytes and
// its sender, file module and text, and for each context field its name and
// value and a view of them (sizeof(TraceField), 32 bytes), rounded up to 8
// bytes, plus, when it does not fit before the ring's end, the bytes left
// there. A ring of
// offsets, one slot per line of the bound, finds them again. The sending
// thread reads the records where they are, outside the lock; a record's
// bytes are reused only once it has been released.
#ifndef PELMBASEUTIL_SYSLOG_SYSLOGQUEUE_H
#define PELMBASEUTIL_SYSLOG_SYSLOGQUEUE_H

#include "destinations/syslog/SyslogConnection.h"
#include "destinations/syslog/SyslogMessage.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace pelmbaseutil
{

inline constexpr std::size_t kSyslogRecordHeaderBytes = 32;

// Records turned away by a full queue since they were last counted.
struct SyslogDrops
{
    std::uint64_t count = 0;
    std::chrono::system_clock::time_point since;
    // How many records were waiting, not yet taken, at the first of them:
    // their notice goes out after those.
    std::uint64_t recordsAhead = 0;
};

class SyslogQueue
{
public:
    // Bounds of 0 count as 1 line and 64 bytes.
    SyslogQueue(std::size_t maxLines, std::size_t maxBytes);

    // Copies the record in. False when it was turned away: the queue is full
    // (the drop is counted for TakeDrops) or stopped.
    bool Push(const SyslogRecord &record);

    // Waits for records, a drop or Stop, and appends the waiting records to
    // batch, which must be empty: all of them, or after a drop only those
    // queued before it. Their views stay valid until they are released.
    // False when stopped with nothing left.
    bool Take(std::vector<SyslogRecord> &batch);

    // Waits until records or a drop wait to be taken, at most until the
    // time or Stop; true when some do.
    bool WaitForRecords(SyslogClock::time_point until);

    // The drops counted since the last call, once every record queued before
    // them has been taken; none before.
    SyslogDrops TakeDrops();

    // The oldest taken records, lines of them, have gone (sent or lost):
    // their room is free again.
    void Release(std::size_t lines);

    // Pushes fail from now on; a waiting Take or Sleep wakes up.
    void Stop();

    // Sleeps until the time, or until Stop is called if it has not been yet.
    void Sleep(SyslogClock::time_point until);

    // Removes every record not taken yet; returns how many there were. Only
    // when nothing taken is still unreleased (the sending thread has ended).
    std::size_t Discard();

    // Records pushed and not yet released.
    std::size_t Lines() const;

private:
    // Where a record of bytes bytes can go, or npos when it cannot now.
    std::size_t FindRoom(std::size_t bytes) const;
    SyslogRecord ReadRecord(std::uint64_t index) const;

    const std::size_t maxLines_;
    const std::size_t ringBytes_;
    const std::unique_ptr<char[]> ring_;
    // The offset in ring_ of record n, at n % maxLines_.
    std::vector<std::size_t> offsets_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    // Records counted from the first: pushed, taken by the sending thread,
    // released by it. Those taken and not released are being sent.
    std::uint64_t pushed_ = 0;
    std::uint64_t taken_ = 0;
    std::uint64_t released_ = 0;
    // The bytes in use: from the oldest unreleased record's offset up to
    // tail_, going round at the ring's end.
    std::size_t head_ = 0;
    std::size_t tail_ = 0;
    SyslogDrops drops_;
    bool stopped_ = false;
    bool takerWaits_ = false;
};

} // namespace pelmbaseutil

#endif

// The bounded queue between the callers that push traces and the client's
// sending thread, with the count of what its bounds turned away.
#ifndef PELMBASEUTIL_SYSLOG_SYSLOGQUEUE_H
#define PELMBASEUTIL_SYSLOG_SYSLOGQUEUE_H

#include "syslog/SyslogConnection.h"
#include "syslog/SyslogMessage.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pelmbaseutil
{

// One trace in one allocation: the sender, the file module and the text, one
// after the other.
class SyslogQueuedRecord
{
public:
    SyslogQueuedRecord(std::chrono::system_clock::time_point time, PelmLogLevel level,
                       std::string_view sender, std::string_view fileModule, std::string_view text);

    SyslogRecord View() const;
    std::chrono::system_clock::time_point Time() const { return time_; }
    // What the record takes of the queue's byte bound.
    std::size_t Bytes() const { return bytes_.size(); }

private:
    std::chrono::system_clock::time_point time_;
    PelmLogLevel level_;
    std::size_t senderBytes_;
    std::size_t fileModuleBytes_;
    std::string bytes_;
};

// Records turned away by a full queue since they were last counted.
struct SyslogDrops
{
    std::uint64_t count = 0;
    std::chrono::system_clock::time_point since;
    // How many waiting records were queued before the first of them: their
    // notice goes out after those.
    std::size_t recordsAhead = 0;
};

class SyslogQueue
{
public:
    // Bounds of 0 count as 1.
    SyslogQueue(std::size_t maxLines, std::size_t maxBytes);

    // False when the record was turned away: the queue is full (the drop is
    // counted for the next Take) or stopped.
    bool Push(SyslogQueuedRecord &&record);

    // Waits for records, a drop or Stop, and moves the waiting records to
    // batch, which must be empty: all of them, or after a drop only those
    // queued before it. False when stopped with nothing left.
    bool Take(std::vector<SyslogQueuedRecord> &batch);

    // The drops counted since the last call, once every record queued before
    // them has been taken; none before.
    SyslogDrops TakeDrops();

    // Taken records that have gone (sent or lost) and so leave room.
    void Release(std::size_t lines, std::size_t bytes);

    // Pushes fail from now on; a waiting Take or Sleep wakes up.
    void Stop();

    // Sleeps until the time, or until Stop is called if it has not been yet.
    void Sleep(SyslogClock::time_point until);

    // Removes every record not taken yet; returns how many there were.
    std::size_t Discard();

    // Records pushed and not yet released.
    std::size_t Lines() const;

private:
    const std::size_t maxLines_;
    const std::size_t maxBytes_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<SyslogQueuedRecord> waiting_;
    std::size_t lines_ = 0;
    std::size_t bytes_ = 0;
    SyslogDrops drops_;
    bool stopped_ = false;
    bool takerWaits_ = false;
};

} // namespace pelmbaseutil

#endif

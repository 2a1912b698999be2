#include "destinations/RecentLines.h"

#include <unistd.h>

#include <algorithm>

namespace pelmbaseutil
{

namespace
{

// Most lines fit: a slot grows past this only for a longer line.
constexpr std::size_t kSlotBytes = 512;

} // namespace

RecentLines::RecentLines(std::size_t lines) : slots_(lines)
{
    for (std::string &slot : slots_)
    {
        slot.reserve(kSlotBytes);
    }
    taken_.reserve(lines * kSlotBytes);
}

void RecentLines::Keep(const LineStyle &style, const timespec &time, const TraceLineParts &parts)
{
    if (slots_.empty())
    {
        return;
    }
    const TraceLine line(style, time, parts, true);
    const std::lock_guard<std::mutex> lock(mutex_.Get());
    std::string &slot = slots_[next_];
    slot.resize(line.Size());
    line.WriteTo(slot.data());
    next_ = (next_ + 1) % slots_.size();
    held_ = std::min(held_ + 1, slots_.size());
}

void RecentLines::TakeKeptLines()
{
    taken_.clear();
    for (std::size_t i = 0, slot = OldestSlot(); i < held_; ++i, slot = (slot + 1) % slots_.size())
    {
        taken_ += slots_[slot];
    }
    held_ = 0;
}

void RecentLines::WriteKeptLinesTo(int fd)
{
    if (slots_.empty() || !mutex_.Get().try_lock())
    {
        return;
    }
    for (std::size_t i = 0, slot = OldestSlot(); i < held_; ++i, slot = (slot + 1) % slots_.size())
    {
        // A crash report writes what it can; a failed write has no one to
        // tell.
        const ssize_t written = ::write(fd, slots_[slot].data(), slots_[slot].size());
        static_cast<void>(written);
    }
    mutex_.Get().unlock();
}

void RecentLines::ResetAfterFork()
{
    mutex_.ResetAfterFork();
    held_ = 0;
}

} // namespace pelmbaseutil

// The lines a batched file gathers before one write(2) takes them all. Not
// locked: its LineWriter's mutex guards it.
#ifndef PELMBASEUTIL_BATCHBUFFER_H
#define PELMBASEUTIL_BATCHBUFFER_H

#include "base/Clock.h"
#include "format/TraceLineFormat.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pelmbaseutil
{

class BatchBuffer
{
public:
    // How long the first line of a batch may wait.
    static constexpr std::int64_t kMaxAge = 100 * kNanosecondsPerMillisecond;

    // capacity 0: no batching.
    explicit BatchBuffer(std::size_t capacity)
        : capacity_(capacity), bytes_(capacity > 0 ? new char[capacity] : nullptr)
    {
    }

    bool IsOn() const { return bytes_ != nullptr; }
    // A line of size cannot join what is gathered: the batch is written first.
    bool WouldOverflow(std::size_t size) const { return used_ > 0 && used_ + size > capacity_; }
    // A line of size fits an empty buffer; a longer one is written on its own.
    bool Holds(std::size_t size) const { return size <= capacity_; }
    // For a line that Holds, in a buffer it does not overflow.
    void Append(const TraceLine &line, std::int64_t now)
    {
        line.WriteTo(bytes_.get() + used_);
        used_ += line.Size();
        if (++lines_ == 1)
        {
            firstAt_ = now;
        }
    }
    // The first line has waited kMaxAge.
    bool IsDue(std::int64_t now) const { return lines_ > 0 && now - firstAt_ >= kMaxAge; }

    const char *Data() const { return bytes_.get(); }
    std::size_t Size() const { return used_; }
    std::uint64_t Lines() const { return lines_; }
    void Clear()
    {
        used_ = 0;
        lines_ = 0;
    }

private:
    const std::size_t capacity_;
    // Allocated once, so that a fork in the middle of a write cannot leave it
    // half changed: only used_ and lines_ change.
    const std::unique_ptr<char[]> bytes_;
    std::size_t used_ = 0;
    std::uint64_t lines_ = 0;
    std::int64_t firstAt_ = 0;
};

} // namespace pelmbaseutil

#endif

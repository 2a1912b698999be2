#include "destinations/file/BatchBuffer.h"

#include "base/ForkExclusion.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace pelmbaseutil
{

BatchBuffer::BatchBuffer(std::size_t capacity, const BatchFileSite *site)
    : capacity_(capacity), on_(capacity > 0)
{
    if (capacity_ == 0)
    {
        return;
    }
    if (site != nullptr)
    {
        site_ = std::make_unique<BatchFileSite>(*site);
    }
    heap_ = std::make_unique<char[]>(capacity_);
    EnsureStorage();
}

BatchBuffer::~BatchBuffer()
{
    RemoveOwnFile();
}

void BatchBuffer::EnsureStorage()
{
    const ForkExclusionRegion noFork;
    keptUnwritten_ = false;
    bytes_ = site_ != nullptr && mapped_.Create(*site_->folder, site_->logName, site_->mode,
                                                capacity_, mappingFailure_)
                 ? mapped_.Data()
                 : heap_.get();
}

bool BatchBuffer::Append(const TraceLine &line, std::int64_t now)
{
    if (bytes_ == nullptr)
    {
        EnsureStorage();
    }
    if (keptUnwritten_)
    {
        ForgetUnwritten();
    }
    line.WriteTo(bytes_ + used_);
    if (IsMapped())
    {
        mapped_.Header().wholeBytes.store(used_ + line.Size(), std::memory_order_release);
        if (!mapped_.IsIntact())
        {
            Cut();
            return false;
        }
    }
    used_ += line.Size();
    if (++lines_ == 1)
    {
        firstAt_ = testhooks::BatchClock(now);
    }
    return true;
}

void BatchBuffer::BeginWrite(std::uint64_t logSize)
{
    if (IsMapped())
    {
        // The offset goes first: whoever sees appending as 1 also sees the log size belonging to
        // it.
        mapped_.Header().appendingFrom.store(logSize, std::memory_order_relaxed);
        mapped_.Header().appending.store(1, std::memory_order_release);
    }
}

OutgoingBatch BatchBuffer::TakeOut()
{
    if (IsMapped())
    {
        std::memcpy(heap_.get(), bytes_, used_);
        if (!mapped_.IsIntact())
        {
            Cut();
        }
    }
    return OutgoingBatch{std::string_view(heap_.get(), used_), lines_,
                         std::exchange(cutUntold_, false), std::exchange(lostToCut_, 0)};
}

void BatchBuffer::Clear()
{
    used_ = 0;
    lines_ = 0;
    if (IsMapped())
    {
        // In this order, because lines still counted with appending already 0 would be recovered a
        // second time.
        mapped_.Header().wholeBytes.store(0, std::memory_order_release);
        mapped_.Header().appending.store(0, std::memory_order_release);
    }
}

void BatchBuffer::KeepUnwritten()
{
    used_ = 0;
    lines_ = 0;
    keptUnwritten_ = IsMapped();
    if (!keptUnwritten_)
    {
        Clear();
    }
}

void BatchBuffer::ForgetUnwritten()
{
    keptUnwritten_ = false;
    Clear();
    // Stored before the new line overwrites the kept ones: a death in
    // between leaves a recovery nothing, never a mix of the two.
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void BatchBuffer::Cut()
{
    const ForkExclusionRegion noFork;
    // The file, not the mapping, which may be anonymous memory by now. No
    // line holds a zero byte: one is where the truncation zeroed the page.
    char *const kept = heap_.get();
    const std::size_t read = mapped_.ReadBack(kept, used_);
    const char *const begin = kept;
    const char *end = std::find(begin, begin + read, '\0');
    while (end != begin && end[-1] != '\n')
    {
        --end;
    }
    const auto survived =
        std::min(lines_, static_cast<std::uint64_t>(std::count(begin, end, '\n')));
    lostToCut_ += lines_ - survived;
    cutUntold_ = true;
    used_ = static_cast<std::size_t>(end - begin);
    lines_ = survived;
    // Removed first, as a recovery does: a recovery cannot take what
    // survived and append it once more.
    mapped_.Discard(*site_->folder, OwnFileName());
    bytes_ = kept;
    on_.store(false, std::memory_order_relaxed);
}

void BatchBuffer::Renew()
{
    {
        const ForkExclusionRegion noFork;
        mapped_.Unmap();
    }
    EnsureStorage();
}

void BatchBuffer::ResetAfterFork()
{
    keptUnwritten_ = false;
    used_ = 0;
    lines_ = 0;
    cutUntold_ = false;
    lostToCut_ = 0;
    if (IsMapped())
    {
        mapped_.DropInChild();
        bytes_ = nullptr;
    }
}

std::string BatchBuffer::OwnFileName() const
{
    return MappedBatchFile::NameFor(site_->logName, ::getpid());
}

void BatchBuffer::RemoveOwnFile()
{
    // Lines still there are lines a write failed to take: kept for recovery.
    if (!IsMapped() || mapped_.Header().wholeBytes.load(std::memory_order_acquire) != 0)
    {
        return;
    }
    mapped_.Discard(*site_->folder, OwnFileName());
}

} // namespace pelmbaseutil

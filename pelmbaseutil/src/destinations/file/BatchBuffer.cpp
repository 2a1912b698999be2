/*
 * Gathers composed lines one after another in a single block, either a mapped file or plain heap
 * memory, until the owner writes them out. For each batch the owner calls Append for every line,
 * BeginWrite just before the write and Clear after it. With a mapping, those calls also keep the
 * header in step, which a later recovery reads to learn what was left behind.
 */
#include "destinations/file/BatchBuffer.h"

#include <unistd.h>

namespace pelmbaseutil
{

BatchBuffer::BatchBuffer(std::size_t capacity, const BatchFileSite *site) : capacity_(capacity)
{
    if (capacity_ == 0)
    {
        return;
    }
    if (site != nullptr)
    {
        site_ = std::make_unique<BatchFileSite>(*site);
    }
    EnsureStorage();
}

BatchBuffer::~BatchBuffer()
{
    RemoveOwnFile();
}

void BatchBuffer::EnsureStorage()
{
    if (site_ != nullptr &&
        mapped_.Create(*site_->folder, site_->logName, site_->mode, capacity_, mappingFailure_))
    {
        bytes_ = mapped_.Data();
        return;
    }
    heap_ = std::make_unique<char[]>(capacity_);
    bytes_ = heap_.get();
}

void BatchBuffer::Append(const TraceLine &line, std::int64_t now)
{
    if (bytes_ == nullptr)
    {
        EnsureStorage();
    }
    line.WriteTo(bytes_ + used_);
    used_ += line.Size();
    if (IsMapped())
    {
        // Published after the bytes are copied, so a death during the copy leaves the old count
        // and the half-made line is ignored.
        mapped_.Header().wholeBytes.store(used_, std::memory_order_release);
    }
    if (++lines_ == 1)
    {
        firstAt_ = now;
    }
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

void BatchBuffer::ResetAfterFork()
{
    used_ = 0;
    lines_ = 0;
    if (IsMapped())
    {
        mapped_.DropInChild();
        // Makes the next Append call EnsureStorage; heap storage is simply reused.
        bytes_ = nullptr;
    }
}

void BatchBuffer::RemoveOwnFile()
{
    // Lines still there are lines a write failed to take: kept for recovery.
    if (!IsMapped() || mapped_.Header().wholeBytes.load(std::memory_order_acquire) != 0)
    {
        return;
    }
    mapped_.Unmap();
    site_->folder->Remove(MappedBatchFile::NameFor(site_->logName, ::getpid()));
}

} // namespace pelmbaseutil

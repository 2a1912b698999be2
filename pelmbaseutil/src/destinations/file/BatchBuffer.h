// The lines a batched file gathers before one write(2) takes them all, in
// the process's memory or in a mapped file beside the log (MappedBatchFile),
// where they outlive a crash. Not locked: its LineWriter's mutex guards it.
//
// A mapped buffer whose file another process truncates is cut: the whole
// lines that the file still holds before the first byte the truncation
// zeroed survive, in memory, the rest of the batch is lost, and batching
// stops for good, so that every later line is written on its own. A batch
// is written from a copy taken before the file is checked, so that bytes
// zeroed by a truncation never reach the log.
#ifndef PELMBASEUTIL_BATCHBUFFER_H
#define PELMBASEUTIL_BATCHBUFFER_H

#include "base/Clock.h"
#include "base/TestHooks.h"
#include "destinations/file/LogFolder.h"
#include "destinations/file/MappedBatchFile.h"
#include "format/TraceLineFormat.h"

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pelmbaseutil
{

// Where a mapped batch buffer's file goes: beside logName in folder.
struct BatchFileSite
{
    std::shared_ptr<const LogFolder> folder;
    std::string logName;
    mode_t mode = 0640;
};

// A batch as it is written.
struct OutgoingBatch
{
    std::string_view bytes;
    std::uint64_t lines = 0;
    // The buffer was cut since the last batch: lost lines the cut took.
    bool cut = false;
    std::uint64_t lost = 0;
};

class BatchBuffer
{
public:
    // How long the first line of a batch may wait.
    static constexpr std::int64_t kMaxAge = 100 * kNanosecondsPerMillisecond;

    // capacity 0: no batching. With a site, the buffer is a mapped file
    // there, or memory when that file cannot be made (MappingFailure says
    // why).
    BatchBuffer(std::size_t capacity, const BatchFileSite *site);
    ~BatchBuffer();
    BatchBuffer(const BatchBuffer &) = delete;
    BatchBuffer &operator=(const BatchBuffer &) = delete;

    // Batching, and not cut. May be read without the lock: it only ever goes
    // off.
    bool IsOn() const { return on_.load(std::memory_order_relaxed); }
    // A line of size cannot join what is gathered: the batch is written first.
    bool WouldOverflow(std::size_t size) const { return used_ > 0 && used_ + size > capacity_; }
    // A line of size fits an empty buffer; a longer one is written on its own.
    bool Holds(std::size_t size) const { return size <= capacity_; }
    // For a line that Holds, in a buffer that IsOn and it does not overflow.
    // A mapped buffer publishes the line only once it is whole. False when
    // the buffer turns out cut: the line is not taken.
    bool Append(const TraceLine &line, std::int64_t now);
    // The first line has waited kMaxAge.
    bool IsDue(std::int64_t now) const
    {
        return lines_ > 0 && testhooks::BatchClock(now) - firstAt_ >= kMaxAge;
    }

    // Nothing to write and no cut to tell.
    bool IsEmpty() const { return lines_ == 0 && !cutUntold_; }
    // The lines as they are gathered, for the crash report (only of a buffer
    // in memory: a mapped one outlives the crash).
    const char *Data() const { return bytes_; }
    std::size_t Size() const { return used_; }
    // Around the write of the batch to a log file of logSize bytes: a death
    // in between leaves a recovery able to tell whether the write happened.
    void BeginWrite(std::uint64_t logSize);
    // The batch to write, valid until Clear; a mapped buffer's is a copy,
    // whole unless the buffer turns out cut.
    OutgoingBatch TakeOut();
    // The batch is written (or counted as lost): the buffer starts empty.
    void Clear();
    // The batch's write failed: it is counted as lost and the buffer starts
    // empty, but a mapped one's file keeps it, with what its write began,
    // until the next line takes its place. So a process that ends before
    // then, by a shut-down too, leaves it to the next recovery.
    void KeepUnwritten();

    bool IsMapped() const { return mapped_.IsMapped(); }
    const std::string &MappingFailure() const { return mappingFailure_; }

    // Another process removed the mapped buffer's file.
    bool FileWasRemoved() const { return IsMapped() && mapped_.IsUnlinked(); }
    // For an empty buffer whose file was removed: a new file, or memory when
    // it cannot be made.
    void Renew();

    // In the child of a fork: drops the parent's lines (the parent writes
    // them) and lets go of the parent's mapped file; the child's first line
    // makes a file of its own.
    void ResetAfterFork();

private:
    // Off the trace path: once, and after a fork.
    __attribute__((noinline)) void EnsureStorage();
    // Before the first line after KeepUnwritten.
    __attribute__((noinline)) void ForgetUnwritten();
    // The buffer was found cut: what survived goes to memory.
    void Cut();
    std::string OwnFileName() const;
    void RemoveOwnFile();

    const std::size_t capacity_;
    std::atomic<bool> on_;
    std::unique_ptr<BatchFileSite> site_;
    MappedBatchFile mapped_;
    // The batch itself for a buffer in memory; a mapped batch's copy.
    std::unique_ptr<char[]> heap_;
    std::string mappingFailure_;
    // The mapping's data or heap_; null until the first line after a fork.
    // Changed only where no fork can come between (ForkExclusion.h).
    char *bytes_ = nullptr;
    std::size_t used_ = 0;
    std::uint64_t lines_ = 0;
    std::int64_t firstAt_ = 0;
    // The mapped file still holds a batch whose write failed.
    bool keptUnwritten_ = false;
    bool cutUntold_ = false;
    std::uint64_t lostToCut_ = 0;
};

} // namespace pelmbaseutil

#endif

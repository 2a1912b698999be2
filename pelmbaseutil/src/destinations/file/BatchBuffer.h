// The lines a batched file gathers before one write(2) takes them all, in
// the process's memory or in a mapped file beside the log (MappedBatchFile),
// where they outlive a crash. Not locked: its LineWriter's mutex guards it.
#ifndef PELMBASEUTIL_BATCHBUFFER_H
#define PELMBASEUTIL_BATCHBUFFER_H

#include "base/Clock.h"
#include "destinations/file/LogFolder.h"
#include "destinations/file/MappedBatchFile.h"
#include "format/TraceLineFormat.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace pelmbaseutil
{

// Where a mapped batch buffer's file goes: beside logName in folder.
struct BatchFileSite
{
    std::shared_ptr<const LogFolder> folder;
    std::string logName;
    mode_t mode = 0640;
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

    bool IsOn() const { return capacity_ > 0; }
    // A line of size cannot join what is gathered: the batch is written first.
    bool WouldOverflow(std::size_t size) const { return used_ > 0 && used_ + size > capacity_; }
    // A line of size fits an empty buffer; a longer one is written on its own.
    bool Holds(std::size_t size) const { return size <= capacity_; }
    // For a line that Holds, in a buffer it does not overflow. A mapped
    // buffer publishes the line only once it is whole.
    void Append(const TraceLine &line, std::int64_t now);
    // The first line has waited kMaxAge.
    bool IsDue(std::int64_t now) const { return lines_ > 0 && now - firstAt_ >= kMaxAge; }

    const char *Data() const { return bytes_; }
    std::size_t Size() const { return used_; }
    std::uint64_t Lines() const { return lines_; }
    // Around the write of the batch to a log file of logSize bytes: a death
    // in between leaves a recovery able to tell whether the write happened.
    void BeginWrite(std::uint64_t logSize);
    // The batch is written (or counted as lost): the buffer starts empty.
    void Clear();

    bool IsMapped() const { return mapped_.IsMapped(); }
    const std::string &MappingFailure() const { return mappingFailure_; }

    // In the child of a fork: drops the parent's lines (the parent writes
    // them) and lets go of the parent's mapped file; the child's first line
    // makes a file of its own.
    void ResetAfterFork();

private:
    void EnsureStorage();
    void RemoveOwnFile();

    const std::size_t capacity_;
    std::unique_ptr<BatchFileSite> site_;
    MappedBatchFile mapped_;
    std::unique_ptr<char[]> heap_;
    std::string mappingFailure_;
    // The mapping's data or heap_; null until the first line after a fork.
    // Set once per process, so that a fork in the middle of a write cannot
    // leave it half changed: only used_ and lines_ change.
    char *bytes_ = nullptr;
    std::size_t used_ = 0;
    std::uint64_t lines_ = 0;
    std::int64_t firstAt_ = 0;
};

} // namespace pelmbaseutil

#endif

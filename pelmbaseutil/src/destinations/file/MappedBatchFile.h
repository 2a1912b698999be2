// The file a mapped batch lives in: ".<log file>.<pid>.batch" in the log
// file's folder, a header and then the lines of the open batch. Pages of a
// shared file mapping belong to the kernel, so the lines a process had
// composed there outlive it however it dies; the next start in the folder,
// or "norv-trace --recover", appends them to the log file (BatchRecovery).
//
// The header tells how far whole lines reach (stored with release after each
// line), so a line cut by a crash is never recovered, and how far recovery
// has appended them, so that a recovery killed half way appends nothing
// twice. The owner holds an open-file-description lock on the file while it
// lives (OfdLock.h): a recovery takes only files whose lock it can take, and
// reads them with pread, never through a mapping (LeftBatchBuffer), so that no
// planted file can fault it.
//
// Another process may truncate the file under its owner (logrotate's
// copytruncate over the folder does). The kernel then zeroes the rest of the
// page the new end falls in and takes the later pages away, so that an
// access to them raises SIGBUS. The owner's mapping is guarded
// (MappedRangeGuard.h), and the file ends with a page of its own whose last
// byte is a mark: any truncation zeroes the mark or takes its page, before it
// touches a line, so a mark still there after the lines were read tells that
// they were whole.
#ifndef PELMBASEUTIL_MAPPEDBATCHFILE_H
#define PELMBASEUTIL_MAPPEDBATCHFILE_H

#include "base/UniqueFd.h"
#include "destinations/file/LogFolder.h"
#include "destinations/file/MappedRangeGuard.h"

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace pelmbaseutil
{

struct MappedBatchHeader
{
    std::uint64_t magic;
    std::uint64_t capacity;
    std::int64_t ownerPid;
    // The lines below this offset in the data are whole.
    std::atomic<std::uint64_t> wholeBytes;
    // Non-zero while the whole lines are being appended to the log file,
    // whose size before was appendingFrom: a recovery after a death in
    // between looks there for them before it appends them again.
    std::atomic<std::uint64_t> appendingFrom;
    std::atomic<std::uint64_t> appending;
};

class MappedBatchFile
{
public:
    static constexpr std::uint64_t kMagic = 0x31484354'4142524eULL;
    static constexpr std::size_t kDataOffset = 64;
    // The last byte of a buffer file; any other value means it was truncated.
    static constexpr char kIntactMark = 'N';

    MappedBatchFile() = default;
    ~MappedBatchFile() { Unmap(); }
    MappedBatchFile(const MappedBatchFile &) = delete;
    MappedBatchFile &operator=(const MappedBatchFile &) = delete;

    // ".<logName>.<pid>.batch".
    static std::string NameFor(const std::string &logName, pid_t pid);
    // The log file and owner a buffer file's name tells; false for a name
    // that is no buffer file's (also when its log would be "." or "..", or
    // itself a buffer file's name).
    static bool ParseName(const std::string &name, std::string &logName, pid_t &pid);

    // Creates this process's buffer file for logName in folder, with mode,
    // sized for at least capacity bytes of lines and the mark, takes its
    // lock and guards its mapping. False, with failure set, when it cannot.
    bool Create(const LogFolder &folder, const std::string &logName, mode_t mode,
                std::size_t capacity, std::string &failure);
    bool IsMapped() const { return header_ != nullptr; }
    MappedBatchHeader &Header() const { return *header_; }
    char *Data() const { return reinterpret_cast<char *>(header_) + kDataOffset; }

    // Of a buffer this process created: false once another process has
    // truncated its file, which from then on is anonymous memory where it
    // faulted. Reads the mark, after the reads before it.
    bool IsIntact() const
    {
        std::atomic_thread_fence(std::memory_order_acquire);
        return *mark_ == kIntactMark;
    }
    // Of a buffer this process created: another process removed its file.
    bool IsUnlinked() const;
    // Reads into out the first bytes of the data that the file still holds,
    // at most size; returns how many.
    std::size_t ReadBack(char *out, std::size_t size) const;

    // Unmaps and closes, leaving the file in place.
    void Unmap();
    // Removes the file at name from folder, when it is this one, then unmaps.
    void Discard(const LogFolder &folder, const std::string &name);
    // In the child of a fork: lets go of the parent's file without touching
    // it, so that the parent's lock is the parent's alone.
    void DropInChild() { Unmap(); }

private:
    bool Map(std::size_t bytes, std::string &failure);

    UniqueFd fd_;
    MappedBatchHeader *header_ = nullptr;
    std::size_t mappedBytes_ = 0;
    // The mark, in a buffer this process created.
    const volatile char *mark_ = nullptr;
    GuardedRange guard_;
};

} // namespace pelmbaseutil

#endif

// One destination of trace lines: a file in a log folder, or standard output
// or standard error.
#ifndef PELMBASEUTIL_FILEWRITER_H
#define PELMBASEUTIL_FILEWRITER_H

#include "base/FileSizeLimit.h"
#include "base/ForkSafe.h"
#include "base/UniqueFd.h"
#include "base/WriteAll.h"
#include "destinations/RecentLines.h"
#include "destinations/WriteOutcome.h"
#include "destinations/file/BatchBuffer.h"
#include "destinations/file/FileLock.h"
#include "destinations/file/LogFolder.h"
#include "format/TraceLineFormat.h"

#include "debugmgr/PelmDebugMgr.h"

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace pelmbaseutil
{

class OpenFileLimit;

// What every file of a session is written with (see DebugMgrOptions).
struct FileSettings
{
    mode_t fileMode = 0640;
    std::size_t batchBytes = 0;
    BatchBufferKind batchBuffer = BatchBufferKind::Mapped;
    std::uint64_t maxFileBytes = 0;
    unsigned maxFiles = 5;
    LineStyle lineStyle;
};

struct DestinationCounts
{
    std::uint64_t linesWritten = 0;
    std::uint64_t linesLost = 0;
    std::string lastError;
};

// Writes whole lines, each with one write(2), or gathers them in a buffer of
// at most FileSettings::batchBytes that is written when it fills, on an error
// line, on Flush, and by the first write or FlushIfDue at least 100 ms after
// its first line. Safe from any number of threads; only this destination's
// writes wait for each other, also while its file is opened.
//
// A file is opened again by its name when it was closed to keep within the
// limit of open files, when the file at its name is no longer the one it has
// open (renamed or removed, checked at most once a second), on Reopen, and
// after it was renamed for size. A failed open is tried again at most once a
// second; meanwhile writes return Unavailable at once.
//
// When writing starts to fail, the lines are counted as lost and one report
// says so; the first line that is written after that is preceded by one that
// says how many were lost and since when. A line cut short by a failed write
// is ended by a line feed before the next one.
//
// A file, and standard output or standard error that is a regular file at
// start and on Reopen, is never written past the process's file size limit
// (RLIMIT_FSIZE, read at every open and Reopen, and after a write it refused
// at most once a second): a write that would pass it fails with EFBIG before
// it starts, so no SIGXFSZ is raised and no line is cut. A stream's write
// begins at the file's end when it was opened for appending, else at its
// offset. A pipe, terminal or socket has no limit.
//
// A mapped batch buffer that another process truncates is cut (BatchBuffer):
// the lines it lost are counted and told as lost lines are, the session says
// so once (WriteNotice::BatchBufferCut), and every later line is written on
// its own. One whose file another process removed is made anew, its lines
// written first, at the next check of the file's name.
//
// With FileSettings::maxFileBytes, every write takes the lock of the file at
// its name (FileLock), which the writers of every process share: under it
// the writer opens the file at the name when another one renamed the open
// file, compares the file's size with the limit, renames the files and
// writes. So rotation by several processes, a forked child among them, loses
// no line, and only a single write larger than the limit passes it. When the
// file at the name cannot be opened or locked, the lines go to the file open
// until then.
//
// Standard output and standard error are written so that a reader that has
// gone raises no SIGPIPE (WriteAll), when they are a pipe or socket at start
// and on Reopen.
class LineWriter
{
public:
    // Standard output or standard error (streamFd 1 or 2): written only,
    // never opened, closed or renamed. label names it in reports; its own
    // lines are written in style.
    LineWriter(int streamFd, std::string label, const LineStyle &style);

    // fileName in folder, already opened as file. limit, when not null,
    // counts this file among the ones it bounds.
    LineWriter(std::shared_ptr<const LogFolder> folder, std::string fileName, OpenedFile file,
               const FileSettings &settings, OpenFileLimit *limit);

    LineWriter(const LineWriter &) = delete;
    LineWriter &operator=(const LineWriter &) = delete;

    // Writes one line: unbatched, composed in the calling thread's buffer
    // before the lock is taken; batched, composed straight into the buffer
    // under the lock.
    WriteOutcome Write(const TraceLine &line);

    // Writes out the buffered lines.
    WriteOutcome Flush();
    // Writes out the buffered lines when the first of them is 100 ms old.
    WriteOutcome FlushIfDue(std::int64_t now);

    // Opens the file at its name again, when this is a file: the new one is
    // opened first; the old one stays when that fails. Buffered lines go to
    // the old file.
    WriteOutcome Reopen();

    // Closes the file, to make room for another, unless a write holds this
    // destination right now or it is closed already. True when it closed.
    bool CloseToMakeRoom();

    // Counts a line meant for this destination that went elsewhere.
    void CountLost() { linesLost_.fetch_add(1, std::memory_order_relaxed); }

    // In the child of a fork: drops the lines the parent had buffered (the
    // parent writes them), frees the lock from the parent's threads, and
    // makes the next write that locks the file open it again: the parent's
    // open holds the parent's lock.
    void ResetAfterFork();

    // In a signal handler (the crash report), with write(2) only: writes out
    // the buffered lines unless a thread holds this destination (the one that
    // crashed, perhaps in the middle of a line), and drops them.
    void WriteBatchFromSignalHandler();
    // In a signal handler: the descriptor this destination writes to.
    int DescriptorFromSignalHandler() const { return Fd(); }

    // How this destination's lines are written.
    const LineStyle &Style() const { return style_; }
    // The lines the levels dropped, for the next error line: Write does not
    // write them; the session writes through WriteAfterKeptLines.
    RecentLines &Recent() { return recent_; }
    // For a crash report, in a signal handler: the recent lines to the open
    // file or stream, with write(2) only.
    void WriteRecentLinesForCrash() { recent_.WriteKeptLinesTo(Fd()); }
    // The path of the file, or the stream's label, for the statistics.
    std::string Where() const;
    DestinationCounts Counts();

    bool IsFile() const { return folder_ != nullptr; }
    // Counted by a file modules' open-file bound: a file module's writer,
    // not a destination's.
    bool BelongsToFileModules() const { return limit_ != nullptr; }
    bool IsOpen() const { return isOpen_.load(std::memory_order_relaxed); }
    FileIdentity Identity() const;
    // True when this file's writer has the file identity open and that file
    // is still at its name: then another name that reaches identity, while
    // the caller's descriptor holds it open, reaches this writer's file.
    bool HoldsAtItsName(const FileIdentity &identity) const;
    std::int64_t LastUse() const { return lastUse_.load(std::memory_order_relaxed); }

    // The next writer of the session's list.
    LineWriter *next = nullptr;

private:
    // All below run with mutex_ held, but for the stream's first look.
    // What standard output or standard error is now: its broken-pipe risk,
    // whether the file size limit binds it, and the limit.
    void LookAtStream();
    bool EnsureOpen(std::int64_t now, WriteOutcome &outcome);
    void Install(OpenedFile file);
    void FollowRename(std::int64_t now, WriteOutcome &outcome);
    void RenewRemovedBatchFile(WriteOutcome &outcome);
    // Says in the statistics that batches go in memory, not in a mapped file.
    void NoteBatchKeptInMemory();
    bool Buffer(const TraceLine &line, std::int64_t now, WriteOutcome &outcome);
    // False when the last line buffered was not written.
    bool FlushBuffer(WriteOutcome &outcome);
    void TellCut(std::uint64_t lost, WriteOutcome &outcome);
    bool WriteOut(const char *data, std::size_t size, std::uint64_t lines, WriteOutcome &outcome);
    // Return 0 or the errno of the failed write.
    int WriteBytes(const char *data, std::size_t size);
    // The note of the lines lost, unless it and the following bytes after it
    // would pass the file size limit.
    int WriteLossNote(std::size_t following);
    bool FitsUnderSizeLimit(std::size_t adding);
    // Writes data unless it would pass the file size limit; counted in size_.
    std::size_t Put(const char *data, std::size_t size, int &error);
    void Failed(int error, std::uint64_t lostLines, WriteOutcome &outcome);
    // Counts lines lost for why; true when a loss starts with them, which the
    // next line written tells.
    bool CountLoss(std::uint64_t lostLines, std::string why);
    // Takes the lock of the file at the name into lock, when it can, and
    // reads the file's size into size_.
    void LockFileAtName(FileLock &lock);
    // True when it renamed the file (releasing lock) and opened a new one.
    bool RotateIfFull(std::size_t adding, FileLock &lock);
    // Opens the file at its name in place of the open one, which stays when
    // that fails; with flushOutcome, the buffered lines go to the old one.
    bool OpenAgain(const char *what, WriteOutcome *flushOutcome);
    int Fd() const;
    // The size of the open file now, which other writers change too.
    std::uint64_t SizeNow() const;

    const std::shared_ptr<const LogFolder> folder_;
    const std::string fileName_;
    const std::string label_;
    const FileSettings settings_;
    const LineStyle style_;
    OpenFileLimit *const limit_;
    const int streamFd_;
    BrokenPipeRisk brokenPipeRisk_ = BrokenPipeRisk::None;
    // A stream's, as it was at start or at the last Reopen.
    WritePlacement placement_ = WritePlacement::Unlimited;

    ForkSafe<std::mutex> mutex_;
    UniqueFd file_;
    std::atomic<bool> isOpen_{false};
    std::atomic<std::uint64_t> device_{0};
    std::atomic<std::uint64_t> inode_{0};
    std::atomic<std::int64_t> lastUse_{0};
    std::uint64_t size_ = 0;
    // RLIMIT_FSIZE when the file was opened (the stream looked at), or after
    // a refused write.
    std::uint64_t sizeLimit_ = 0;
    std::int64_t nextSizeLimitRead_ = 0;
    // Since a fork, the child's open file is still the parent's.
    bool sharesOpenWithParent_ = false;
    // The last write stopped inside a line.
    bool midLine_ = false;
    std::int64_t nextOpenAttempt_ = 0;
    std::int64_t nextNameCheck_ = 0;
    std::int64_t nextRotationAttempt_ = 0;
    bool unavailableReported_ = false;

    BatchBuffer batch_;
    RecentLines recent_;

    std::atomic<std::uint64_t> linesWritten_{0};
    std::atomic<std::uint64_t> linesLost_{0};
    std::string lastError_;
    bool failing_ = false;
    timespec failingSince_{};
    std::uint64_t lostSinceFailing_ = 0;
};

} // namespace pelmbaseutil

#endif

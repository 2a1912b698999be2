#include "destinations/file/LineWriter.h"

#include "destinations/file/SizeRotation.h"

#include "base/Clock.h"
#include "base/FileSizeLimit.h"
#include "base/ForkExclusion.h"
#include "base/TestHooks.h"
#include "destinations/file/OpenFileLimit.h"
#include "format/OwnLineText.h"
#include "format/TimeStamp.h"
#include "format/TraceLineFormat.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace pelmbaseutil
{

namespace
{

constexpr std::int64_t kRetryInterval = kNanosecondsPerSecond;
constexpr std::int64_t kNameCheckInterval = kNanosecondsPerSecond;
// Each attempt after the first follows a rename by another writer between
// this one's open and its lock; after them the lines go to the last file
// opened.
constexpr int kLockAttempts = 64;

// Tells how many lines of a partly written block arrived whole: "a\nb\nc" gives 2, as c has no
// line feed yet.
std::uint64_t LineFeedsIn(const char *data, std::size_t size)
{
    return static_cast<std::uint64_t>(std::count(data, data + size, '\n'));
}

// Null keeps the batch out of a file. The constructor passes the result on as a temporary, so the
// site lives only until batch_ is constructed.
std::unique_ptr<BatchFileSite> SiteOf(const std::shared_ptr<const LogFolder> &folder,
                                      const std::string &fileName, const FileSettings &settings)
{
    if (settings.batchBuffer != BatchBufferKind::Mapped)
    {
        return nullptr;
    }
    return std::make_unique<BatchFileSite>(BatchFileSite{folder, fileName, settings.fileMode});
}

} // namespace

LineWriter::LineWriter(int streamFd, std::string label, const LineStyle &style)
    : label_(std::move(label)), style_(style), limit_(nullptr), streamFd_(streamFd),
      batch_(0, nullptr), recent_(style.recentLines)
{
    LookAtStream();
    isOpen_.store(true, std::memory_order_relaxed);
}

LineWriter::LineWriter(std::shared_ptr<const LogFolder> folder, std::string fileName,
                       OpenedFile file, const FileSettings &settings, OpenFileLimit *limit)
    : folder_(std::move(folder)), fileName_(std::move(fileName)), label_(fileName_),
      settings_(settings), style_(settings.lineStyle), limit_(limit), streamFd_(-1),
      batch_(settings.batchBytes, SiteOf(folder_, fileName_, settings).get()),
      recent_(settings.lineStyle.recentLines)
{
    NoteBatchKeptInMemory();
    Install(std::move(file));
    nextNameCheck_ = MonotonicNanoseconds() + kNameCheckInterval;
}

int LineWriter::Fd() const
{
    return IsFile() ? file_.Get() : streamFd_;
}

// A closed file has nothing to write here: CloseToMakeRoom flushes before it closes, and Write
// opens the file before it buffers.
void LineWriter::WriteBatchFromSignalHandler()
{
    // A mapped batch outlives the process in its file, and the next start
    // appends it once; writing it here too could append it twice.
    if (batch_.IsMapped())
    {
        return;
    }
    // pthread_mutex_trylock only tests and sets the lock's word: it fails,
    // and does not wait, for the crashing thread itself too.
    if (pthread_mutex_trylock(mutex_.Get().native_handle()) != 0)
    {
        return;
    }
    std::size_t done = 0;
    // write may take only part of the batch, so the loop goes on from where it stopped; an error
    // or a zero result gives up on the rest.
    while (done < batch_.Size())
    {
        const ssize_t written = write(Fd(), batch_.Data() + done, batch_.Size() - done);
        if (written <= 0)
        {
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    batch_.Clear();
    pthread_mutex_unlock(mutex_.Get().native_handle());
}

std::string LineWriter::Where() const
{
    return IsFile() ? folder_->PathOf(fileName_) : label_;
}

FileIdentity LineWriter::Identity() const
{
    return FileIdentity{device_.load(std::memory_order_relaxed),
                        inode_.load(std::memory_order_relaxed)};
}

bool LineWriter::HoldsAtItsName(const FileIdentity &identity) const
{
    // A device and inode number name a file only while the file exists: those
    // of a file this writer closed or that was removed since can be a new
    // file's, and a file renamed away is not the one this writer reopens by
    // its name. The caller's descriptor keeps identity's numbers that file's
    // alone while this looks, so a match at the name is that file.
    FileIdentity atName;
    return IsFile() && IsOpen() && Identity() == identity &&
           folder_->IdentityAt(fileName_, atName) && atName == identity;
}

DestinationCounts LineWriter::Counts()
{
    // The counters are atomic, but lastError_ is a string that writes replace under this mutex.
    const std::lock_guard<std::mutex> lock(mutex_.Get());
    return DestinationCounts{linesWritten_.load(std::memory_order_relaxed),
                             linesLost_.load(std::memory_order_relaxed), lastError_};
}

WriteOutcome LineWriter::Write(const TraceLine &line)
{
    const std::int64_t now = MonotonicNanoseconds();
    lastUse_.store(now, std::memory_order_relaxed);
    // A batch buffer cut before the lock is taken leaves Buffer to write the
    // line on its own.
    const bool batched = batch_.IsOn();
    const std::string_view unbatched = batched ? "" : line.InThreadBuffer();
    WriteOutcome outcome;
    const std::lock_guard<std::mutex> lock(mutex_.Get());
    if (IsFile())
    {
        if (!EnsureOpen(now, outcome))
        {
            outcome.result = WriteResult::Unavailable;
            return outcome;
        }
        if (now >= nextNameCheck_)
        {
            FollowRename(now, outcome);
            RenewRemovedBatchFile(outcome);
        }
    }
    const bool written = batched ? Buffer(line, now, outcome)
                                 : WriteOut(unbatched.data(), unbatched.size(), 1, outcome);
    outcome.result = written ? WriteResult::Written : WriteResult::Lost;
    return outcome;
}

WriteOutcome LineWriter::Flush()
{
    WriteOutcome outcome;
    const std::lock_guard<std::mutex> lock(mutex_.Get());
    FlushBuffer(outcome);
    return outcome;
}

WriteOutcome LineWriter::FlushIfDue(std::int64_t now)
{
    WriteOutcome outcome;
    const std::lock_guard<std::mutex> lock(mutex_.Get());
    if (batch_.IsDue(now))
    {
        FlushBuffer(outcome);
    }
    return outcome;
}

WriteOutcome LineWriter::Reopen()
{
    WriteOutcome outcome;
    const std::lock_guard<std::mutex> lock(mutex_.Get());
    if (!IsFile())
    {
        // The host may have put another file at the stream since.
        LookAtStream();
    }
    // A file closed for the limit opens by its name when it is next written.
    else if (file_.IsOpen())
    {
        OpenAgain("reopen", &outcome);
    }
    return outcome;
}

bool LineWriter::CloseToMakeRoom()
{
    if (limit_ == nullptr)
    {
        return false;
    }
    // Must not wait: a caller may hold another writer's mutex, as EnsureOpen does around MakeRoom,
    // and two writers making room could then wait for each other.
    std::unique_lock<std::mutex> lock(mutex_.Get(), std::try_to_lock);
    if (!lock.owns_lock() || !file_.IsOpen())
    {
        return false;
    }
    // Lost lines are counted; there is no one to tell here, and the next
    // write of this destination tells how many.
    WriteOutcome ignored;
    FlushBuffer(ignored);
    const ForkExclusionRegion noFork;
    file_.Reset();
    isOpen_.store(false, std::memory_order_relaxed);
    limit_->Closed();
    return true;
}

void LineWriter::ResetAfterFork()
{
    mutex_.ResetAfterFork();
    batch_.ResetAfterFork();
    recent_.ResetAfterFork();
    // Acted on in LockFileAtName, so it matters only with maxFileBytes set; Install clears it.
    sharesOpenWithParent_ = file_.IsOpen();
}

void LineWriter::LookAtStream()
{
    brokenPipeRisk_ = BrokenPipeRiskOf(streamFd_);
    placement_ = WritePlacementOf(streamFd_);
    sizeLimit_ = FileSizeLimit();
}

bool LineWriter::EnsureOpen(std::int64_t now, WriteOutcome &outcome)
{
    if (file_.IsOpen())
    {
        return true;
    }
    // After a failure at second 5, writes before second 6 return here without a system call. The
    // initial 0 lets the first attempt through.
    if (now < nextOpenAttempt_)
    {
        return false;
    }
    if (limit_ != nullptr)
    {
        limit_->MakeRoom(this);
    }
    const ForkExclusionRegion noFork;
    OpenedFile file = folder_->OpenForAppending(fileName_, settings_.fileMode);
    if (!file.fd.IsOpen())
    {
        nextOpenAttempt_ = now + kRetryInterval;
        lastError_ = "cannot open: " + file.failure;
        // Only the first failure of a run gives a notice; a successful open arms it again.
        if (!unavailableReported_)
        {
            unavailableReported_ = true;
            outcome.notice = WriteNotice::CannotOpen;
            outcome.reason = file.failure;
        }
        return false;
    }
    unavailableReported_ = false;
    Install(std::move(file));
    return true;
}

void LineWriter::Install(OpenedFile file)
{
    // Read before file_ is replaced: swapping one open file for another leaves the number of open
    // files as it was, so Opened is called only when a closed one opens, to match Closed in
    // CloseToMakeRoom.
    const bool wasOpen = file_.IsOpen();
    file_ = std::move(file.fd);
    device_.store(file.identity.device, std::memory_order_relaxed);
    inode_.store(file.identity.inode, std::memory_order_relaxed);
    size_ = file.size;
    sizeLimit_ = FileSizeLimit();
    sharesOpenWithParent_ = false;
    midLine_ = false;
    isOpen_.store(true, std::memory_order_relaxed);
    if (!wasOpen && limit_ != nullptr)
    {
        limit_->Opened();
    }
}

void LineWriter::FollowRename(std::int64_t now, WriteOutcome &outcome)
{
    // Set before the check, so that a failed reopen also waits for the next interval.
    nextNameCheck_ = now + kNameCheckInterval;
    FileIdentity atName;
    if (!folder_->IdentityAt(fileName_, atName) || !(atName == Identity()))
    {
        // Renamed (rotated) or removed: the lines go to a file at the name.
        OpenAgain("reopen", &outcome);
    }
}

void LineWriter::RenewRemovedBatchFile(WriteOutcome &outcome)
{
    if (batch_.FileWasRemoved())
    {
        // Its lines would not outlive a crash: they go out, and a new file
        // takes the next ones.
        FlushBuffer(outcome);
        batch_.Renew();
        NoteBatchKeptInMemory();
    }
}

void LineWriter::NoteBatchKeptInMemory()
{
    if (batch_.IsOn() && !batch_.IsMapped() && !batch_.MappingFailure().empty())
    {
        lastError_ = "batch buffer kept in memory: " + batch_.MappingFailure();
    }
}

// Calls from inside WriteOut pass a null flushOutcome: the batch may be the very data being
// written, and flushing it there would enter WriteOut again and write it twice.
bool LineWriter::OpenAgain(const char *what, WriteOutcome *flushOutcome)
{
    const ForkExclusionRegion noFork;
    OpenedFile file = folder_->OpenForAppending(fileName_, settings_.fileMode);
    if (!file.fd.IsOpen())
    {
        lastError_ = std::string("cannot ") + what + ": " + file.failure;
        return false;
    }
    if (flushOutcome != nullptr)
    {
        // What was buffered was meant for the file open until now.
        FlushBuffer(*flushOutcome);
    }
    Install(std::move(file));
    return true;
}

bool LineWriter::Buffer(const TraceLine &line, std::int64_t now, WriteOutcome &outcome)
{
    const std::size_t size = line.Size();
    if (batch_.WouldOverflow(size))
    {
        FlushBuffer(outcome);
    }
    if (!batch_.IsOn() || !batch_.Holds(size) || !batch_.Append(line, now))
    {
        // After what a cut of the buffer left, if anything.
        FlushBuffer(outcome);
        const std::string_view whole = line.InThreadBuffer();
        return WriteOut(whole.data(), whole.size(), 1, outcome);
    }
    if (KnownLevel(line.Level()) == PELM_LOG_ERROR || batch_.IsDue(now))
    {
        return FlushBuffer(outcome);
    }
    return true;
}

bool LineWriter::FlushBuffer(WriteOutcome &outcome)
{
    if (batch_.IsEmpty())
    {
        return true;
    }
    batch_.BeginWrite(IsFile() ? SizeNow() : 0);
    const OutgoingBatch batch = batch_.TakeOut();
    testhooks::BatchWriting();
    const bool written =
        batch.lines == 0 || WriteOut(batch.bytes.data(), batch.bytes.size(), batch.lines, outcome);
    testhooks::BatchWritten();
    if (written)
    {
        batch_.Clear();
    }
    else
    {
        batch_.KeepUnwritten();
    }
    if (batch.cut)
    {
        TellCut(batch.lost, outcome);
    }
    // A cut takes the last lines of a batch: the last one too, when any.
    return written && batch.lost == 0;
}

void LineWriter::TellCut(std::uint64_t lost, WriteOutcome &outcome)
{
    outcome.notice = WriteNotice::BatchBufferCut;
    outcome.reason = lost == 0 ? std::string("none of its lines is lost")
                               : std::to_string(lost) + " of its lines are lost";
    if (lost > 0)
    {
        CountLoss(lost, "batch buffer truncated by another process");
    }
}

bool LineWriter::WriteOut(const char *data, std::size_t size, std::uint64_t lines,
                          WriteOutcome &outcome)
{
    // Declared outside the block so that a lock taken there still covers the writes below.
    FileLock lock;
    if (IsFile() && settings_.maxFileBytes > 0)
    {
        LockFileAtName(lock);
        // Another process may have filled the new file already, so it is locked and measured
        // again. An empty file ends the loop.
        while (RotateIfFull(size, lock))
        {
            LockFileAtName(lock);
        }
    }
    if (midLine_ && IsFile() && SizeNow() == 0)
    {
        // Emptied to make room: the cut line went with the rest.
        midLine_ = false;
    }
    // While failing, the note must go first; if it cannot be written, the lines are not tried
    // either, so no line follows an untold gap. The note brings its own line feed for a cut line.
    int error = failing_ ? WriteLossNote(size) : 0;
    if (error == 0 && midLine_)
    {
        error = WriteBytes("\n", 1);
    }
    if (error != 0)
    {
        Failed(error, lines, outcome);
        return false;
    }
    const std::size_t written = Put(data, size, error);
    if (error == 0)
    {
        linesWritten_.fetch_add(lines, std::memory_order_relaxed);
        return true;
    }
    // If "a\nb\nc\n" stops after 3 bytes, one line is written, two are lost, and midLine_ is set
    // because the file ends in "b".
    const std::uint64_t whole = LineFeedsIn(data, written);
    linesWritten_.fetch_add(whole, std::memory_order_relaxed);
    midLine_ = written > 0 && data[written - 1] != '\n';
    Failed(error, lines - whole, outcome);
    return false;
}

std::uint64_t LineWriter::SizeNow() const
{
    struct stat status
    {
    };
    return ::fstat(file_.Get(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : size_;
}

bool LineWriter::FitsUnderSizeLimit(std::size_t adding)
{
    const auto fits = [this, adding]
    {
        // A file opened here appends; its size falls back on what was counted.
        return IsFile()
                   ? sizeLimit_ == kNoFileSizeLimit || EndsWithin(sizeLimit_, SizeNow(), adding)
                   : WriteFits(streamFd_, placement_, sizeLimit_, adding);
    };
    if (fits())
    {
        return true;
    }
    // The limit may have been raised since it was read: read again at most
    // once a second, as a failed open is tried again.
    const std::int64_t now = testhooks::SizeLimitClock(MonotonicNanoseconds());
    if (now < nextSizeLimitRead_)
    {
        return false;
    }
    nextSizeLimitRead_ = now + kRetryInterval;
    sizeLimit_ = FileSizeLimit();
    return fits();
}

// Expects error to be 0 on entry, as both callers pass it.
std::size_t LineWriter::Put(const char *data, std::size_t size, int &error)
{
    // Past the limit the kernel writes what fits and raises SIGXFSZ, which
    // ends the process unless it is ignored.
    if (!FitsUnderSizeLimit(size))
    {
        error = EFBIG;
        return 0;
    }
    const std::size_t written = WriteAll(Fd(), data, size, error, brokenPipeRisk_);
    size_ += written;
    return written;
}

int LineWriter::WriteBytes(const char *data, std::size_t size)
{
    int error = 0;
    const std::size_t written = Put(data, size, error);
    // When nothing was written, midLine_ keeps its value, so an older cut line is still ended by
    // the next attempt.
    if (written > 0)
    {
        midLine_ = data[written - 1] != '\n';
    }
    return error;
}

int LineWriter::WriteLossNote(std::size_t following)
{
    std::string note(midLine_ ? "\n" : "");
    const std::string text = OwnLineText(
        std::to_string(lostSinceFailing_) + " lines to " + label_ + " were lost since " +
        TimeStampText(failingSince_, style_.TimeStyle()) + " (" + lastError_ + ")");
    AppendTraceLine(note, style_, WallClockNow(),
                    TraceLineParts{PELM_LOG_WARNING, kManagerSender, text, {}, Redirect::None});
    // Alone at the end of a file that has no room for the lines after it,
    // the note would tell of a loss that goes on.
    if (!FitsUnderSizeLimit(note.size() + following))
    {
        return EFBIG;
    }
    const int error = WriteBytes(note.data(), note.size());
    if (error == 0)
    {
        failing_ = false;
        lostSinceFailing_ = 0;
    }
    return error;
}

void LineWriter::Failed(int error, std::uint64_t lostLines, WriteOutcome &outcome)
{
    if (CountLoss(lostLines, std::string("write: ") + std::strerror(error)))
    {
        outcome.notice = WriteNotice::StartedFailing;
        outcome.reason = std::strerror(error);
    }
}

bool LineWriter::CountLoss(std::uint64_t lostLines, std::string why)
{
    linesLost_.fetch_add(lostLines, std::memory_order_relaxed);
    lastError_ = std::move(why);
    lostSinceFailing_ += lostLines;
    if (failing_)
    {
        return false;
    }
    failing_ = true;
    failingSince_ = WallClockNow();
    return true;
}

void LineWriter::LockFileAtName(FileLock &lock)
{
    for (int attempt = 0; attempt < kLockAttempts; ++attempt)
    {
        if ((sharesOpenWithParent_ && !OpenAgain("reopen after fork", nullptr)) ||
            !lock.Take(file_.Get()))
        {
            return;
        }
        // Holding the lock is not enough: the file may have been renamed between its open and the
        // lock. Only a match with the name shows that the lock is the one other writers take now.
        FileIdentity atName;
        std::uint64_t size = 0;
        if (folder_->IdentityAt(fileName_, atName, &size) && atName == Identity())
        {
            size_ = size;
            return;
        }
        // Renamed (or removed) by another writer since it was opened here.
        lock.Release();
        if (!OpenAgain("reopen", nullptr))
        {
            return;
        }
    }
}

bool LineWriter::RotateIfFull(std::size_t adding, FileLock &lock)
{
    // An empty file is never rotated, or a write larger than the limit would rotate forever. With
    // a limit of 1000 and 900 in the file, 100 more bytes fit and 101 rotate it.
    if (size_ == 0 || size_ + adding <= settings_.maxFileBytes)
    {
        return false;
    }
    const std::int64_t now = MonotonicNanoseconds();
    if (now < nextRotationAttempt_)
    {
        return false;
    }
    if (!ShiftRotatedFiles(*folder_, fileName_, settings_.maxFiles))
    {
        lastError_ = std::string("cannot rename for size: ") + std::strerror(errno);
        nextRotationAttempt_ = now + kRetryInterval;
        return false;
    }
    // The file is <name>.1 now; when no new one opens, lines keep going there.
    // What is being written goes to the new one.
    lock.Release();
    if (!OpenAgain("open after renaming for size", nullptr))
    {
        // Returning false ends the loop in WriteOut, which then writes to the renamed file still
        // open.
        nextRotationAttempt_ = now + kRetryInterval;
        return false;
    }
    return true;
}

} // namespace pelmbaseutil

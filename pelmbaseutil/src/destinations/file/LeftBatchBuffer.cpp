#include "destinations/file/LeftBatchBuffer.h"

#include "base/TestHooks.h"
#include "config/OptionRules.h"
#include "destinations/file/MappedBatchFile.h"
#include "destinations/file/OfdLock.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace pelmbaseutil
{

namespace
{

static_assert(std::is_standard_layout_v<MappedBatchHeader>);
static_assert(offsetof(MappedBatchHeader, appending) ==
                  offsetof(MappedBatchHeader, appendingFrom) + sizeof(std::uint64_t),
              "RecordAppending writes both with one pwrite");

// The header as the file holds it, read with pread: a file shorter than the
// header reads as zeros past its end.
struct HeaderCopy
{
    unsigned char bytes[MappedBatchFile::kDataOffset] = {};

    bool Read(int fd) { return ::pread(fd, bytes, sizeof(bytes), 0) >= 0; }
    std::uint64_t At(std::size_t offset) const
    {
        std::uint64_t value = 0;
        std::memcpy(&value, bytes + offset, sizeof(value));
        return value;
    }
    bool IsZero() const
    {
        return std::all_of(std::begin(bytes), std::end(bytes),
                           [](unsigned char b) { return b == 0; });
    }
    bool IsBatchBuffer() const
    {
        return At(offsetof(MappedBatchHeader, magic)) == MappedBatchFile::kMagic;
    }
};

std::uint64_t SizeOf(const struct stat &status)
{
    return static_cast<std::uint64_t>(status.st_size);
}

// Reads bytes of data from the start of the lines on, skipping holes (a
// sparse file's holes read as NULs, which are dropped anyway), and keeps the
// whole lines without NUL bytes.
std::string WholeLinesWithoutNuls(int fd, std::uint64_t bytes)
{
    std::string lines;
    const auto end = static_cast<off_t>(MappedBatchFile::kDataOffset + bytes);
    off_t at = static_cast<off_t>(MappedBatchFile::kDataOffset);
    while (at < end)
    {
        off_t data = ::lseek(fd, at, SEEK_DATA);
        if (data < 0)
        {
            if (errno == ENXIO)
            {
                break;
            }
            // A file system that cannot tell where data lies: all of it.
            data = at;
        }
        if (data >= end)
        {
            break;
        }
        off_t hole = ::lseek(fd, data, SEEK_HOLE);
        hole = hole < 0 ? end : std::min(hole, end);
        const std::size_t start = lines.size();
        lines.resize(start + static_cast<std::size_t>(hole - data));
        std::size_t got = 0;
        while (start + got < lines.size())
        {
            const ssize_t read = ::pread(fd, lines.data() + start + got, lines.size() - start - got,
                                         data + static_cast<off_t>(got));
            if (read <= 0)
            {
                break;
            }
            got += static_cast<std::size_t>(read);
        }
        lines.resize(start + got);
        if (data + static_cast<off_t>(got) < hole)
        {
            // The file ends sooner than it said.
            break;
        }
        at = hole;
    }
    lines.erase(std::remove(lines.begin(), lines.end(), '\0'), lines.end());
    lines.resize(lines.rfind('\n') + 1);
    return lines;
}

} // namespace

bool LeftBatchBuffer::ProcessMayLive(pid_t pid)
{
    return pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH;
}

LeftBatchBuffer::Claim LeftBatchBuffer::Take(const LogFolder &folder, const std::string &name,
                                             pid_t owner, std::string &reason)
{
    Release();
    lines_.clear();
    fd_ = folder.OpenForUpdate(name, 0, false, reason, &identity_);
    if (!fd_.IsOpen())
    {
        return reason.empty() ? Claim::Gone : Claim::Refused;
    }
    testhooks::RecoveryOpened();
    HeaderCopy header;
    if (!header.Read(fd_.Get()))
    {
        reason = std::strerror(errno);
        Release();
        return Claim::Refused;
    }
    // Its owner takes the lock before it writes the header: a live process's
    // buffer without one is still being made, and its lock must stay free.
    if (!header.IsBatchBuffer())
    {
        const bool beingMade = header.IsZero() && ProcessMayLive(owner);
        reason = beingMade ? "" : "it is not a batch buffer";
        Release();
        return beingMade ? Claim::Gone : Claim::Refused;
    }
    if (!TryLockWholeFile(fd_.Get()))
    {
        const bool held = errno == EAGAIN || errno == EACCES;
        reason = held ? "" : std::strerror(errno);
        Release();
        if (held)
        {
            testhooks::RecoveryFoundHeld();
        }
        return held ? Claim::Held : Claim::Refused;
    }
    // Another recovery may have appended and removed it between the open and
    // the lock: then it has no name left.
    struct stat status
    {
    };
    if (::fstat(fd_.Get(), &status) != 0 || status.st_nlink == 0)
    {
        Release();
        return Claim::Gone;
    }
    reason = RefusalOf(status, true);
    if (!reason.empty() || !header.Read(fd_.Get()))
    {
        Release();
        return Claim::Refused;
    }
    testhooks::RecoveryClaimed();
    const std::uint64_t size = SizeOf(status);
    const std::uint64_t held =
        size > MappedBatchFile::kDataOffset ? size - MappedBatchFile::kDataOffset : 0;
    const std::uint64_t bytes =
        std::min({header.At(offsetof(MappedBatchHeader, wholeBytes)),
                  header.At(offsetof(MappedBatchHeader, capacity)), held, kMaxBatchBytes});
    lines_ = WholeLinesWithoutNuls(fd_.Get(), bytes);
    appending_ = header.At(offsetof(MappedBatchHeader, appending)) != 0;
    appendingFrom_ = header.At(offsetof(MappedBatchHeader, appendingFrom));
    return Claim::Taken;
}

bool LeftBatchBuffer::RecordAppending(std::uint64_t logSize) const
{
    const std::uint64_t record[2] = {logSize, 1};
    return ::pwrite(fd_.Get(), record, sizeof(record),
                    static_cast<off_t>(offsetof(MappedBatchHeader, appendingFrom))) ==
           static_cast<ssize_t>(sizeof(record));
}

void LeftBatchBuffer::Remove(const LogFolder &folder, const std::string &name)
{
    // Removed by name while the lock is held: no other recovery can have
    // removed it and no new owner made a file of that name in between.
    FileIdentity atName;
    if (folder.IdentityAt(name, atName) && atName == identity_)
    {
        folder.Remove(name);
    }
    Release();
}

} // namespace pelmbaseutil

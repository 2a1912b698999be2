#include "destinations/file/MappedBatchFile.h"

#include "base/Clock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace pelmbaseutil
{

namespace
{

constexpr std::string_view kSuffix = ".batch";
constexpr std::int64_t kLetGoWait = 2 * kNanosecondsPerSecond;
// The header and capacity, up to a page end, then the page of the mark.
std::size_t FileBytesFor(std::size_t capacity)
{
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (MappedBatchFile::kDataOffset + capacity + page - 1) / page * page + page;
}

// Another process's lock on the same file makes this fail; the lock goes
// with the last descriptor of this open, whichever process holds it.
bool LockOpen(int fd)
{
    struct flock lock
    {
    };
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// The kernel lets go of a dead process's mapped files, and so of their locks,
// a moment after its parent has seen it end: a lock still held by a process
// that no longer exists is waited for, a little.
bool LockOpenOfDeadOwner(int fd, pid_t owner)
{
    const std::int64_t deadline = MonotonicNanoseconds() + kLetGoWait;
    while (!LockOpen(fd))
    {
        if ((errno != EAGAIN && errno != EACCES) || ::kill(owner, 0) == 0 || errno != ESRCH ||
            MonotonicNanoseconds() >= deadline)
        {
            return false;
        }
        const timespec pause{0, kNanosecondsPerMillisecond};
        ::nanosleep(&pause, nullptr);
    }
    return true;
}

} // namespace

static_assert(sizeof(MappedBatchHeader) <= MappedBatchFile::kDataOffset);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

std::string MappedBatchFile::NameFor(const std::string &logName, pid_t pid)
{
    return "." + logName + "." + std::to_string(pid) + std::string(kSuffix);
}

bool MappedBatchFile::ParseName(const std::string &name, std::string &logName, pid_t &pid)
{
    if (name.size() <= kSuffix.size() + 1 || name[0] != '.' ||
        name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
    {
        return false;
    }
    const std::string middle = name.substr(1, name.size() - kSuffix.size() - 1);
    const std::size_t dot = middle.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == middle.size())
    {
        return false;
    }
    long long number = 0;
    for (std::size_t i = dot + 1; i < middle.size(); ++i)
    {
        if (middle[i] < '0' || middle[i] > '9' || number > 1'000'000'000)
        {
            return false;
        }
        number = number * 10 + (middle[i] - '0');
    }
    logName = middle.substr(0, dot);
    pid = static_cast<pid_t>(number);
    return true;
}

bool MappedBatchFile::Create(const LogFolder &folder, const std::string &logName, mode_t mode,
                             std::size_t capacity, std::string &failure)
{
    Unmap();
    const std::string name = NameFor(logName, ::getpid());
    // One left by an earlier process of this pid is not this one's: a recovery
    // appends it first.
    fd_ = folder.OpenForUpdate(name, mode, true, failure);
    if (!fd_.IsOpen())
    {
        return false;
    }
    const std::size_t bytes = FileBytesFor(capacity);
    // Blocks reserved now: a full disk later cannot fault a store into the
    // mapping (SIGBUS).
    const int reserved = ::posix_fallocate(fd_.Get(), 0, static_cast<off_t>(bytes));
    if (reserved != 0 || !LockOpen(fd_.Get()) || !Map(bytes, failure))
    {
        if (failure.empty())
        {
            failure = std::strerror(reserved != 0 ? reserved : errno);
        }
        fd_.Reset();
        folder.Remove(name);
        return false;
    }
    header_->magic = kMagic;
    // What lies between the lines and the mark, never written, counts as
    // capacity, so that a recovery finds the size it expects.
    header_->capacity = bytes - kDataOffset;
    header_->ownerPid = ::getpid();
    char *const mark = reinterpret_cast<char *>(header_) + bytes - 1;
    *mark = kIntactMark;
    mark_ = mark;
    guard_.Guard(header_, bytes);
    return true;
}

bool MappedBatchFile::OpenLeft(const LogFolder &folder, const std::string &name, pid_t owner,
                               std::string &failure)
{
    Unmap();
    fd_ = folder.OpenForUpdate(name, 0, false, failure);
    if (!fd_.IsOpen())
    {
        return false;
    }
    if (!LockOpenOfDeadOwner(fd_.Get(), owner))
    {
        // Its owner lives.
        fd_.Reset();
        return false;
    }
    struct stat status
    {
    };
    if (::fstat(fd_.Get(), &status) != 0 ||
        static_cast<std::uint64_t>(status.st_size) < kDataOffset)
    {
        failure = "it is too short for a batch buffer";
        fd_.Reset();
        return false;
    }
    const auto bytes = static_cast<std::size_t>(status.st_size);
    if (!Map(bytes, failure))
    {
        fd_.Reset();
        return false;
    }
    if (header_->magic != kMagic || header_->capacity != bytes - kDataOffset ||
        header_->wholeBytes.load(std::memory_order_acquire) > header_->capacity)
    {
        failure = "it is not a batch buffer";
        Unmap();
        return false;
    }
    return true;
}

bool MappedBatchFile::Map(std::size_t bytes, std::string &failure)
{
    void *address = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.Get(), 0);
    if (address == MAP_FAILED)
    {
        failure = std::strerror(errno);
        return false;
    }
    // Zero on a new file: the atomics start at 0.
    header_ = static_cast<MappedBatchHeader *>(address);
    mappedBytes_ = bytes;
    return true;
}

bool MappedBatchFile::IsUnlinked() const
{
    struct stat status
    {
    };
    return ::fstat(fd_.Get(), &status) == 0 && status.st_nlink == 0;
}

std::size_t MappedBatchFile::ReadBack(char *out, std::size_t size) const
{
    std::size_t done = 0;
    while (done < size)
    {
        const ssize_t got =
            ::pread(fd_.Get(), out + done, size - done, static_cast<off_t>(kDataOffset + done));
        if (got < 0 && errno == EINTR)
        {
            continue;
        }
        if (got <= 0)
        {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void MappedBatchFile::Unmap()
{
    if (header_ != nullptr)
    {
        guard_.Release();
        ::munmap(header_, mappedBytes_);
        header_ = nullptr;
        mark_ = nullptr;
    }
    fd_.Reset();
}

void MappedBatchFile::Discard(const LogFolder &folder, const std::string &name)
{
    struct stat own
    {
    };
    FileIdentity atName;
    if (::fstat(fd_.Get(), &own) == 0 && own.st_nlink > 0 && folder.IdentityAt(name, atName) &&
        atName == IdentityOf(own))
    {
        folder.Remove(name);
    }
    Unmap();
}

} // namespace pelmbaseutil

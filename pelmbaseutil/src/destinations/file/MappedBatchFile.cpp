#include "destinations/file/MappedBatchFile.h"

#include "base/FileSizeLimit.h"
#include "destinations/file/OfdLock.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace pelmbaseutil
{

namespace
{

constexpr std::string_view kSuffix = ".batch";
// The header and capacity, up to a page end, then the page of the mark.
std::size_t FileBytesFor(std::size_t capacity)
{
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (MappedBatchFile::kDataOffset + capacity + page - 1) / page * page + page;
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
    // No log the manager writes: its lines would go into the folder itself or
    // into another buffer.
    std::string innerLog;
    pid_t innerPid = 0;
    return logName != "." && logName != ".." && !ParseName(logName, innerLog, innerPid);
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
    // mapping (SIGBUS). Past the file size limit that would raise SIGXFSZ.
    const int reserved = FitsUnder(FileSizeLimit(), 0, bytes)
                             ? ::posix_fallocate(fd_.Get(), 0, static_cast<off_t>(bytes))
                             : EFBIG;
    if (reserved != 0 || !TryLockWholeFile(fd_.Get()) || !Map(bytes, failure))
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

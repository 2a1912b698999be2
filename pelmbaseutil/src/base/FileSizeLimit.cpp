#include "base/FileSizeLimit.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmbaseutil
{

std::uint64_t FileSizeLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    {
        return kNoFileSizeLimit;
    }
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

WritePlacement WritePlacementOf(int fd)
{
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
    {
        return WritePlacement::Unlimited;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_APPEND) != 0 ? WritePlacement::AtEnd : WritePlacement::AtOffset;
}

bool WriteFits(int fd, WritePlacement placement, std::uint64_t limit, std::size_t size)
{
    if (placement == WritePlacement::Unlimited || limit == kNoFileSizeLimit)
    {
        return true;
    }
    off_t position = -1;
    if (placement == WritePlacement::AtEnd)
    {
        struct stat status
        {
        };
        position = ::fstat(fd, &status) == 0 ? status.st_size : -1;
    }
    else
    {
        position = ::lseek(fd, 0, SEEK_CUR);
    }
    return position < 0 || EndsWithin(limit, static_cast<std::uint64_t>(position), size);
}

bool WriteFitsNow(int fd, std::size_t size)
{
    const std::uint64_t limit = FileSizeLimit();
    return limit == kNoFileSizeLimit || WriteFits(fd, WritePlacementOf(fd), limit, size);
}

} // namespace pelmbaseutil

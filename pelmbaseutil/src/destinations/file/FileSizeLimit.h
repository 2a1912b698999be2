// The process's file size limit (RLIMIT_FSIZE). A write past it raises
// SIGXFSZ, which ends the process unless it is ignored: the manager starts
// none that would.
#ifndef PELMBASEUTIL_FILESIZELIMIT_H
#define PELMBASEUTIL_FILESIZELIMIT_H

#include <sys/resource.h>

#include <cstdint>
#include <limits>

namespace pelmbaseutil
{

inline constexpr std::uint64_t kNoSizeLimit = std::numeric_limits<std::uint64_t>::max();

// The limit in force now, in bytes; kNoSizeLimit without one.
inline std::uint64_t FileSizeLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    {
        return kNoSizeLimit;
    }
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

// Whether adding bytes to a file of size keeps it within limit.
inline bool FitsUnder(std::uint64_t limit, std::uint64_t size, std::uint64_t adding)
{
    return limit == kNoSizeLimit || (adding <= limit && size <= limit - adding);
}

} // namespace pelmbaseutil

#endif

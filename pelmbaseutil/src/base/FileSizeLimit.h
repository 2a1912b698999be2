// The process's file size limit (RLIMIT_FSIZE). A write(2) to a regular file
// that would end past it writes only what fits and raises SIGXFSZ, which ends
// the process unless it is ignored: the manager checks before it writes.
#ifndef PELMBASEUTIL_FILESIZELIMIT_H
#define PELMBASEUTIL_FILESIZELIMIT_H

#include <cstddef>
#include <cstdint>
#include <limits>

namespace pelmbaseutil
{

constexpr std::uint64_t kNoFileSizeLimit = std::numeric_limits<std::uint64_t>::max();

// The limit now; kNoFileSizeLimit when there is none.
std::uint64_t FileSizeLimit();

// True when size bytes written from position end within limit.
inline bool EndsWithin(std::uint64_t limit, std::uint64_t position, std::size_t size)
{
    return size <= limit && position <= limit - size;
}

// True when adding bytes to a file of size bytes stays within limit, or when
// there is none.
inline bool FitsUnder(std::uint64_t limit, std::uint64_t size, std::uint64_t adding)
{
    return limit == kNoFileSizeLimit || (adding <= limit && size <= limit - adding);
}

// Where a write to a descriptor that the host set up (standard output or
// standard error) begins, as the limit sees it.
enum class WritePlacement
{
    // A pipe, terminal, socket or device: no limit applies.
    Unlimited,
    // A regular file opened for appending: at its end.
    AtEnd,
    // A regular file opened otherwise: at the descriptor's offset.
    AtOffset
};

// Of fd as it is now.
WritePlacement WritePlacementOf(int fd);

// True when size bytes written to fd, placed so, end within limit; also
// when where they would begin cannot be read, for the write to fail as it
// will.
bool WriteFits(int fd, WritePlacement placement, std::uint64_t limit, std::size_t size);

// The same with the limit and fd's placement read now, for a write that
// keeps nothing between calls.
bool WriteFitsNow(int fd, std::size_t size);

} // namespace pelmbaseutil

#endif

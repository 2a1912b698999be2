#include "destinations/file/AppendedBefore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace pelmbaseutil
{

namespace
{

// How far past from the lines may start: the note before them, and a few
// lines other writers slipped in between.
constexpr std::size_t kAppendSlack = 64 * 1024;
// The log is compared with the lines in pieces of this size.
constexpr std::size_t kCompareChunk = 64 * 1024;

// How many first bytes of lines the log holds from at on: up to the first
// byte that differs, or to its end at size.
std::size_t MatchingBytes(int fd, std::uint64_t at, std::uint64_t size, std::string_view lines)
{
    std::string chunk(std::min(kCompareChunk, lines.size()), '\0');
    std::size_t matched = 0;
    while (matched < lines.size() && at + matched < size)
    {
        const std::size_t wanted = static_cast<std::size_t>(
            std::min<std::uint64_t>({chunk.size(), lines.size() - matched, size - at - matched}));
        const ssize_t got = ::pread(fd, chunk.data(), wanted, static_cast<off_t>(at + matched));
        if (got <= 0)
        {
            break;
        }
        const auto read = static_cast<std::size_t>(got);
        const std::size_t same = static_cast<std::size_t>(
            std::mismatch(chunk.data(), chunk.data() + read, lines.data() + matched).first -
            chunk.data());
        matched += same;
        if (same < read)
        {
            break;
        }
    }
    return matched;
}

} // namespace

std::size_t AlreadyAppended(int fd, std::uint64_t from, std::string_view lines)
{
    struct stat status
    {
    };
    if (lines.empty() || ::fstat(fd, &status) != 0)
    {
        return 0;
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (size <= from)
    {
        return 0;
    }
    const std::string_view firstLine = lines.substr(0, lines.find('\n') + 1);
    std::string head(static_cast<std::size_t>(
                         std::min<std::uint64_t>(size - from, kAppendSlack + firstLine.size())),
                     '\0');
    if (::pread(fd, head.data(), head.size(), static_cast<off_t>(from)) !=
        static_cast<ssize_t>(head.size()))
    {
        return 0;
    }
    // Every line start within the slack, earliest first.
    for (std::size_t at = 0; at <= kAppendSlack && at < head.size();)
    {
        const std::size_t inHead = std::min(head.size() - at, firstLine.size());
        if (std::memcmp(head.data() + at, firstLine.data(), inHead) == 0)
        {
            const std::size_t matched = MatchingBytes(fd, from + at, size, lines);
            if (matched == lines.size() || from + at + matched == size)
            {
                return matched;
            }
            if (matched >= firstLine.size())
            {
                return lines.rfind('\n', matched - 1) + 1;
            }
        }
        const std::size_t lineEnd = head.find('\n', at);
        if (lineEnd == std::string::npos)
        {
            break;
        }
        at = lineEnd + 1;
    }
    return 0;
}

} // namespace pelmbaseutil

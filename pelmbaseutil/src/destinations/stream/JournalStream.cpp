/*
 * Decides whether descriptor 2 is the journal's stream by comparing its device and inode with the
 * pair in JOURNAL_STREAM. A missing or malformed variable, or a failed fstat, counts as no.
 */
#include "destinations/stream/JournalStream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace pelmbaseutil
{

namespace
{

// A decimal number that is all of text.
bool ParseDecimal(std::string_view text, std::uint64_t &value)
{
    // UINT64_MAX has 20 digits, so anything longer is refused, even with leading zeros.
    if (text.empty() || text.size() > 20)
    {
        return false;
    }
    value = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9')
        {
            return false;
        }
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, which would wrap: after 1844674407370955161 a digit 5 still
        // fits, a 6 does not.
        if (value > (UINT64_MAX - digit) / 10)
        {
            return false;
        }
        value = value * 10 + digit;
    }
    return true;
}

} // namespace

bool StandardErrorIsJournal()
{
    const char *variable = std::getenv("JOURNAL_STREAM");
    if (variable == nullptr)
    {
        return false;
    }
    const std::string_view stream(variable);
    const std::size_t colon = stream.find(':');
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // "8:12345" gives device 8 and inode 12345; a second colon would fall into the inode text and
    // be refused.
    if (colon == std::string_view::npos || !ParseDecimal(stream.substr(0, colon), device) ||
        !ParseDecimal(stream.substr(colon + 1), inode))
    {
        return false;
    }
    struct stat status
    {
    };
    return ::fstat(STDERR_FILENO, &status) == 0 &&
           static_cast<std::uint64_t>(status.st_dev) == device &&
           static_cast<std::uint64_t>(status.st_ino) == inode;
}

} // namespace pelmbaseutil

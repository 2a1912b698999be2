// Why InitDebugMgr refuses to start, in the one form that its warning and
// DebugMgrStats::startError give: the option, its value and the reason,
//     destinationFile "/dev/full": it is not a regular file
#ifndef PELMBASEUTIL_STARTREFUSAL_H
#define PELMBASEUTIL_STARTREFUSAL_H

#include "format/QuotedForLine.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmbaseutil
{

// value as shown: already a number, or a text quoted by QuotedText.
inline std::string StartRefusal(std::string_view option, std::string_view value,
                                std::string_view reason)
{
    return std::string(option).append(" ").append(value).append(": ").append(reason);
}

// A text option quoted, cut where a path cannot reach (PATH_MAX) so that a
// huge value cannot make a huge line.
inline std::string QuotedText(std::string_view value)
{
    constexpr std::size_t kShownBytes = 4096;
    return QuotedForLine(value, kShownBytes);
}

} // namespace pelmbaseutil

#endif

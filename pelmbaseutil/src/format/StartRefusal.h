// Why InitDebugMgr refuses to start, in the one form that its warning and
// DebugMgrStats::startError give: the option by its member path as
// DebugMgrOptions.h writes it, its value and the reason,
//     destinationFile "/dev/full": it is not a regular file
//     file.maxFiles 1001: must be from 0 to 1000
// InitDebugMgr names an option that a variable or a settings-file line gave
// as its caller spelled it instead (config/OptionOrigins.h).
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

// A text option quoted, at most its first 256 bytes, so that the reason
// after a long path still fits the bound of the manager's lines
// (format/OwnLineText.h).
inline std::string QuotedText(std::string_view value)
{
    constexpr std::size_t kShownBytes = 256;
    return QuotedForLine(value, kShownBytes);
}

} // namespace pelmbaseutil

#endif

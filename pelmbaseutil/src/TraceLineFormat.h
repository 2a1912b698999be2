// The text of one trace line:
//     2026-12-22 15:04:05.123 [info] [ModA SubB] the text
#ifndef PELMBASEUTIL_TRACELINEFORMAT_H
#define PELMBASEUTIL_TRACELINEFORMAT_H

#include "EscapedText.h"

#include "debugmgr/PelmDebugMgr.h"

#include <string>
#include <string_view>

namespace pelmbaseutil
{

// Levels outside the known range count as the nearest known one.
constexpr PelmLogLevel KnownLevel(PelmLogLevel level)
{
    if (level <= PELM_LOG_ERROR)
    {
        return PELM_LOG_ERROR;
    }
    return level == PELM_LOG_WARNING ? PELM_LOG_WARNING : PELM_LOG_INFO;
}

// "error", "warning" or "info".
std::string_view LevelName(PelmLogLevel level);

// The sender of the lines the manager writes about itself.
inline constexpr std::string_view kManagerSender = "pelmbaseutil";

// Appends "<timeStamp> [<level>] [<sender>] <marker><text>" and a line feed.
// The sender and the text are escaped (see EscapedText.h); the marker is the
// manager's own and is written as it is.
void AppendTraceLine(std::string &out, std::string_view timeStamp, PelmLogLevel level,
                     std::string_view sender, std::string_view marker, std::string_view text);

} // namespace pelmbaseutil

#endif

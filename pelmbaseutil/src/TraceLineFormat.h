// The text of one trace line:
//     2026-12-22 15:04:05.123 [info] [ModA SubB] the text
#ifndef PELMBASEUTIL_TRACELINEFORMAT_H
#define PELMBASEUTIL_TRACELINEFORMAT_H

#include "EscapedText.h"
#include "TimeStamp.h"

#include "debugmgr/PelmDebugMgr.h"

#include <cstddef>
#include <ctime>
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

// One line, "<time stamp> [<level>] [<sender>] <marker><text>" and a line
// feed, with the sender and the text escaped (see EscapedText.h); the marker
// is the manager's own and is written as it is. Its exact size is known
// before it is written, so that a writer can write it straight into its own
// buffer: each line is copied once. It refers to sender, marker and text,
// which must outlive it, and keeps its time stamp's text itself.
class TraceLine
{
public:
    TraceLine(const timespec &time, PelmLogLevel level, std::string_view sender,
              std::string_view marker, std::string_view text);

    PelmLogLevel Level() const { return level_; }
    std::size_t Size() const { return size_; }

    // Writes the Size() bytes of the line at out.
    void WriteTo(char *out) const;

    // The line in a buffer of the calling thread, valid until the thread's
    // next call.
    std::string_view InThreadBuffer() const;

private:
    char timeStamp_[kTimeStampLength];
    PelmLogLevel level_;
    std::string_view levelName_;
    std::string_view sender_;
    std::string_view marker_;
    std::string_view text_;
    std::size_t senderSize_;
    std::size_t textSize_;
    std::size_t size_;
};

// Appends line to out.
void AppendTraceLine(std::string &out, const TraceLine &line);

} // namespace pelmbaseutil

#endif

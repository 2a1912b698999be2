// The lines a session writes to files and the standard streams, in one of
// two formats (DebugMgrControl.h says what each looks like):
//     2026-12-22 15:04:05.123 [info] [ModA SubB] the text
//     {"time":"2026-12-22T15:04:05.123456+01:00","level":"info","sender":"ModA SubB","text":"the
//     text"}
#ifndef PELMBASEUTIL_TRACELINEFORMAT_H
#define PELMBASEUTIL_TRACELINEFORMAT_H

#include "fields/TraceFieldList.h"
#include "format/EscapedText.h"
#include "format/TimeStamp.h"

#include "debugmgr/PelmDebugMgr.h"
#include "pelmbaseutil/DebugMgrOptions.h"

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

#include <sys/types.h>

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

// How one destination's lines are written.
struct LineStyle
{
    LineFormat format = LineFormat::Text;
    // The time stamps of text lines; JSON lines show RFC 3339 in its zone.
    TimeStampStyle textTime;
    // Every physical line starts with the sd-daemon prefix of its level,
    // "<3>", "<4>" or "<6>", for the journal's stream.
    bool levelPrefix = false;
    // How many of the lines that the levels drop a file or standard stream
    // destination keeps for its next error line (destinations/RecentLines.h).
    std::size_t recentLines = 0;
    // Text lines show the thread id after the level, "[tid 4711]"; JSON
    // lines always have it.
    bool threadId = false;

    // The style of this destination's time stamps.
    TimeStampStyle TimeStyle() const
    {
        return format == LineFormat::Text ? textTime : Rfc3339Style(textTime.zone);
    }
};

// Why a file module's trace is on the default destination instead of its file.
enum class Redirect
{
    None,
    // Its name is no plain file module name.
    Rejected,
    // Its file cannot be opened.
    Unavailable
};

struct TraceLineParts
{
    PelmLogLevel level = PELM_LOG_INFO;
    std::string_view sender;
    std::string_view text;
    // The file module the trace names; empty for Trace and the manager's own.
    std::string_view fileModule;
    Redirect redirect = Redirect::None;
    // The context fields of the thread that made the trace
    // (pelmbaseutil/TraceFields.h), valid while the trace is being written:
    // a destination that keeps a trace for later copies them. Empty for the
    // manager's own lines.
    TraceFieldList fields = {};
    // The kernel id of the thread that made the trace or wrote the manager's
    // own line; 0: the thread that composes its line.
    pid_t threadId = 0;
};

// Appends what starts a redirected trace's text in a text line,
//     [file module rejected: "<name>"] or [file module unavailable: "<name>"]
// and a blank, where the name (at most its first 128 bytes, then "...") is
// quoted as QuotedForLine.h says.
void AppendRedirectMarker(std::string &out, std::string_view fileModule, Redirect redirect);

// The line of parts at time in style, with its line feed. Text lines escape
// the sender and the text (EscapedText.h), show no file module of their own
// file, start a redirected trace's text with its marker and end with the
// context fields' pairs (FieldPairs.h); a JSON line has the member
// "threadId" (a number) before "text" and, when the trace has context
// fields, the object "fields" (their names and values as JSON strings, in
// order) after it. Its exact size is
// known before it is written, so that a writer can write it straight into its
// own buffer: each line is copied once. It refers to the views of parts,
// which must outlive it, and keeps its time stamp's text itself.
//
// A recent line, one that the levels dropped and that is written before the
// next error line (session/RecentLines.h), is marked where no sender or text
// can forge the mark: a text line has "[recent]" between its time and its
// level, a JSON line the member "recent":true after its level.
class TraceLine
{
public:
    TraceLine(const LineStyle &style, const timespec &time, const TraceLineParts &parts,
              bool recent = false);

    PelmLogLevel Level() const { return parts_.level; }
    std::size_t Size() const { return size_; }

    // Lines already composed that are written before this one, as part of
    // it: the recent lines before an error line.
    void PrecedeWith(std::string_view lines)
    {
        preceding_ = lines;
        size_ += lines.size();
    }

    // Writes the Size() bytes of the line at out.
    void WriteTo(char *out) const;

    // The line in a buffer of the calling thread, valid until the thread's
    // next call.
    std::string_view InThreadBuffer() const;

private:
    // Writes the line into any Buffer with append(first, last).
    template <typename Buffer>
    void Compose(Buffer &out) const;
    template <typename Buffer>
    void ComposeText(Buffer &out) const;
    template <typename Buffer>
    void ComposeJson(Buffer &out) const;

    TraceLineParts parts_;
    LineFormat format_;
    bool levelPrefix_;
    bool recent_;
    std::string_view levelName_;
    // The thread id's digits, when the line shows it.
    char threadId_[16];
    std::size_t threadIdSize_ = 0;
    // A redirected text line's marker; empty otherwise.
    std::string marker_;
    char timeStamp_[kMaxTimeStampLength];
    std::size_t timeStampSize_;
    // The escaped sizes of a text line's sender and text.
    std::size_t senderSize_ = 0;
    std::size_t textSize_ = 0;
    std::size_t size_;
    std::string_view preceding_;
};

// Appends line to out.
void AppendTraceLine(std::string &out, const TraceLine &line);

// Appends the line of parts at time in style.
void AppendTraceLine(std::string &out, const LineStyle &style, const timespec &time,
                     const TraceLineParts &parts);

} // namespace pelmbaseutil

#endif

#include "TraceLineFormat.h"

#include <cstring>

namespace pelmbaseutil
{

namespace
{

// Writes at a position that advances; what AppendEscaped writes into.
struct LineCursor
{
    char *at;

    void append(const char *first, const char *last)
    {
        const auto size = static_cast<std::size_t>(last - first);
        std::memcpy(at, first, size);
        at += size;
    }
    void append(std::string_view bytes) { append(bytes.data(), bytes.data() + bytes.size()); }
};

// Bytes that need no escape go in one copy.
void AppendEscapedBytes(LineCursor &cursor, std::string_view bytes, std::size_t escapedSize,
                        bool continueLines)
{
    if (escapedSize == bytes.size())
    {
        cursor.append(bytes);
    }
    else
    {
        AppendEscaped(cursor, bytes, continueLines);
    }
}

// Each thread composes its unbatched lines in a buffer of its own, kept
// between calls so that a line costs no allocation once the buffer is large
// enough; one grown by a huge line is given back.
thread_local std::string threadLine;
constexpr std::size_t kLineBufferKept = 64 * 1024;

} // namespace

std::string_view LevelName(PelmLogLevel level)
{
    switch (KnownLevel(level))
    {
    case PELM_LOG_ERROR:
        return "error";
    case PELM_LOG_WARNING:
        return "warning";
    default:
        return "info";
    }
}

TraceLine::TraceLine(const timespec &time, PelmLogLevel level, std::string_view sender,
                     std::string_view marker, std::string_view text)
    : level_(level), levelName_(LevelName(level)), sender_(sender), marker_(marker), text_(text),
      senderSize_(EscapedSize(sender, false)), textSize_(EscapedSize(text, true))
{
    const std::string_view timeStamp = TimeStampOf(time);
    std::memcpy(timeStamp_, timeStamp.data(), sizeof timeStamp_);
    // The separators: " [", "] [", "] " and the line feed.
    size_ = sizeof timeStamp_ + levelName_.size() + senderSize_ + marker_.size() + textSize_ + 8;
}

void TraceLine::WriteTo(char *out) const
{
    LineCursor cursor{out};
    cursor.append(std::string_view(timeStamp_, sizeof timeStamp_));
    cursor.append(" [");
    cursor.append(levelName_);
    cursor.append("] [");
    AppendEscapedBytes(cursor, sender_, senderSize_, false);
    cursor.append("] ");
    cursor.append(marker_);
    AppendEscapedBytes(cursor, text_, textSize_, true);
    cursor.append("\n");
}

std::string_view TraceLine::InThreadBuffer() const
{
    if (threadLine.capacity() > kLineBufferKept && size_ <= kLineBufferKept)
    {
        std::string().swap(threadLine);
    }
    threadLine.resize(size_);
    WriteTo(threadLine.data());
    return threadLine;
}

void AppendTraceLine(std::string &out, const TraceLine &line)
{
    const std::size_t start = out.size();
    out.resize(start + line.Size());
    line.WriteTo(out.data() + start);
}

} // namespace pelmbaseutil

/*
 * Composes trace lines as text or JSON and knows their exact size before writing them. One set of
 * templates feeds any sink with append(first, last): the constructor runs it into a counter to fix
 * the size, and WriteTo runs it again into raw memory. Both runs have to yield the same bytes, so
 * the time stamp, the thread id and the redirect marker are settled in the constructor and kept in
 * the object. When the style asks for level prefixes, a filter sits between the composer and the
 * sink.
 */
#include "format/TraceLineFormat.h"

#include "fields/ThreadTraceContext.h"
#include "format/FieldPairs.h"
#include "format/FileModuleName.h"
#include "format/JsonText.h"
#include "format/QuotedForLine.h"

#include <charconv>
#include <cstring>

namespace pelmbaseutil
{

namespace
{

std::string_view RedirectName(Redirect redirect)
{
    // Redirect::None would come out as "unavailable" too, so TraceLine asks for a name only after
    // ruling None out.
    return redirect == Redirect::Rejected ? "rejected" : "unavailable";
}

// At most the first bytes of a name as long as the longest accepted one, so
// that a huge refused name does not make a huge line; whether it was cut.
std::string_view ShownName(std::string_view fileModule, bool &cut)
{
    // A name of exactly the limit is shown whole; one byte more sets cut, which the callers turn
    // into "..." after the name.
    cut = fileModule.size() > kMaxFileModuleNameBytes;
    return fileModule.substr(0, kMaxFileModuleNameBytes);
}

template <typename Buffer>
void AppendView(Buffer &out, std::string_view bytes)
{
    out.append(bytes.data(), bytes.data() + bytes.size());
}

// Counts what a line would take.
struct LineCounter
{
    std::size_t size = 0;

    void append(const char *first, const char *last)
    {
        size += static_cast<std::size_t>(last - first);
    }
};

// Writes at a position that advances.
struct LineCursor
{
    // Nothing here checks for the end of the memory: whoever calls WriteTo has to provide Size()
    // bytes.
    char *at;

    void append(const char *first, const char *last)
    {
        // An empty view may hold the null pointer, which memcpy must not get.
        if (first != last)
        {
            const auto size = static_cast<std::size_t>(last - first);
            std::memcpy(at, first, size);
            at += size;
        }
    }
};

// Starts every physical line that goes through it with the sd-daemon prefix
// of level: "<3>", "<4>" or "<6>".
template <typename Buffer>
class EveryLinePrefixed
{
public:
    EveryLinePrefixed(Buffer &out, PelmLogLevel level)
        : out_(out), prefix_{'<',
                             KnownLevel(level) == PELM_LOG_ERROR     ? '3'
                             : KnownLevel(level) == PELM_LOG_WARNING ? '4'
                                                                     : '6',
                             '>'}
    {
    }

    // At level error, "a\nb" becomes "<3>a\n<3>b", and a following "c" gets no prefix, because
    // atLineStart_ carries over between calls. The prefix waits for the first byte of a line, so
    // the feed that ends the last line is not followed by a stray one.
    void append(const char *first, const char *last)
    {
        while (first != last)
        {
            if (atLineStart_)
            {
                out_.append(prefix_, prefix_ + sizeof prefix_);
            }
            const auto *feed = static_cast<const char *>(
                std::memchr(first, '\n', static_cast<std::size_t>(last - first)));
            const char *const end = feed == nullptr ? last : feed + 1;
            out_.append(first, end);
            atLineStart_ = feed != nullptr;
            first = end;
        }
    }

private:
    Buffer &out_;
    const char prefix_[3];
    bool atLineStart_ = true;
};

// Bytes that need no escape go in one piece.
template <typename Buffer>
void AppendEscapedBytes(Buffer &out, std::string_view bytes, std::size_t escapedSize,
                        bool continueLines)
{
    // Equal sizes are taken to mean that nothing needs an escape. This holds only if escapedSize
    // was computed for these bytes with the same continueLines.
    if (escapedSize == bytes.size())
    {
        AppendView(out, bytes);
    }
    else
    {
        AppendEscaped(out, bytes, continueLines);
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

void AppendRedirectMarker(std::string &out, std::string_view fileModule, Redirect redirect)
{
    bool cut = false;
    const std::string_view shown = ShownName(fileModule, cut);
    out.append("[file module ").append(RedirectName(redirect)).append(": ");
    out.append(QuotedForLine(shown));
    // The dots stand outside the quotes, so a cut name can be told from one that itself ends in
    // dots.
    out.append(cut ? "...] " : "] ");
}

template <typename Buffer>
void TraceLine::Compose(Buffer &out) const
{
    // Generic because the buffer is either the sink itself or the prefixing filter around it,
    // which are different types.
    const auto compose = [this](auto &buffer)
    {
        if (format_ == LineFormat::JsonLines)
        {
            ComposeJson(buffer);
        }
        else
        {
            ComposeText(buffer);
        }
    };
    if (levelPrefix_)
    {
        EveryLinePrefixed<Buffer> prefixed(out, parts_.level);
        compose(prefixed);
    }
    else
    {
        compose(out);
    }
}

template <typename Buffer>
void TraceLine::ComposeText(Buffer &out) const
{
    AppendView(out, std::string_view(timeStamp_, timeStampSize_));
    if (recent_)
    {
        AppendView(out, " [recent]");
    }
    AppendView(out, " [");
    AppendView(out, levelName_);
    if (threadIdSize_ > 0)
    {
        AppendView(out, "] [tid ");
        AppendView(out, std::string_view(threadId_, threadIdSize_));
    }
    AppendView(out, "] [");
    AppendEscapedBytes(out, parts_.sender, senderSize_, false);
    AppendView(out, "] ");
    // Empty unless the trace was redirected. The name in it is already quoted, so it goes out
    // without further escaping.
    AppendView(out, marker_);
    AppendEscapedBytes(out, parts_.text, textSize_, true);
    AppendFieldPairs(out, parts_.fields);
    AppendView(out, "\n");
}

template <typename Buffer>
void TraceLine::ComposeJson(Buffer &out) const
{
    AppendView(out, "{\"time\":\"");
    AppendView(out, std::string_view(timeStamp_, timeStampSize_));
    AppendView(out, "\",\"level\":\"");
    AppendView(out, levelName_);
    AppendView(out, recent_ ? "\",\"recent\":true,\"sender\":" : "\",\"sender\":");
    AppendJsonString(out, parts_.sender);
    if (!parts_.fileModule.empty())
    {
        bool cut = false;
        std::string_view shown = parts_.fileModule;
        // Only a redirected name is cut, as in the text marker; the name of a trace that reached
        // its own file is shown in full.
        if (parts_.redirect != Redirect::None)
        {
            shown = ShownName(parts_.fileModule, cut);
        }
        AppendView(out, ",\"fileModule\":\"");
        AppendJsonCharacters(out, shown);
        AppendView(out, cut ? "...\"" : "\"");
    }
    if (parts_.redirect != Redirect::None)
    {
        AppendView(out, ",\"fileModuleState\":\"");
        AppendView(out, RedirectName(parts_.redirect));
        AppendView(out, "\"");
    }
    AppendView(out, ",\"threadId\":");
    AppendView(out, std::string_view(threadId_, threadIdSize_));
    AppendView(out, ",\"text\":");
    AppendJsonString(out, parts_.text);
    if (!parts_.fields.empty())
    {
        // The first separator doubles as the opening brace, so two fields come out as
        // {"a":"1","b":"2"}. The check for an empty list above guarantees that the closing brace
        // has a partner.
        char separator = '{';
        AppendView(out, ",\"fields\":");
        for (const TraceField &field : parts_.fields)
        {
            out.append(&separator, &separator + 1);
            separator = ',';
            AppendJsonString(out, field.name);
            AppendView(out, ":");
            AppendJsonString(out, field.value);
        }
        AppendView(out, "}");
    }
    AppendView(out, "}\n");
}

TraceLine::TraceLine(const LineStyle &style, const timespec &time, const TraceLineParts &parts,
                     bool recent)
    : parts_(parts), format_(style.format), levelPrefix_(style.levelPrefix), recent_(recent),
      levelName_(LevelName(parts.level))
{
    const std::string_view timeStamp = TimeStampOf(time, style.TimeStyle());
    // Copied, because the view lasts only until this thread's next stamp, and another line may be
    // built before this one is written.
    std::memcpy(timeStamp_, timeStamp.data(), timeStamp.size());
    timeStampSize_ = timeStamp.size();
    if (format_ == LineFormat::JsonLines || style.threadId)
    {
        // An id of 0 is resolved here, on the thread that builds the line, so both composing runs
        // show the same digits.
        const pid_t threadId =
            parts_.threadId != 0 ? parts_.threadId : ThisThreadTraceContext().threadId;
        threadIdSize_ = static_cast<std::size_t>(
            std::to_chars(threadId_, threadId_ + sizeof threadId_, threadId).ptr - threadId_);
    }
    if (format_ != LineFormat::JsonLines)
    {
        // The flags have to match those ComposeText passes for the sender (false) and the text
        // (true).
        senderSize_ = EscapedSize(parts_.sender, false);
        textSize_ = EscapedSize(parts_.text, true);
        if (parts_.redirect != Redirect::None)
        {
            AppendRedirectMarker(marker_, parts_.fileModule, parts_.redirect);
        }
    }
    // Has to come last: the counting run reads the stamp, the thread id, the marker and the
    // escaped sizes set above.
    LineCounter counter;
    Compose(counter);
    size_ = counter.size;
}

void TraceLine::WriteTo(char *out) const
{
    LineCursor cursor{out};
    // These lines bypass the prefix filter, so they must already carry their own prefixes.
    // PrecedeWith has added their bytes to size_.
    AppendView(cursor, preceding_);
    Compose(cursor);
}

std::string_view TraceLine::InThreadBuffer() const
{
    // A string keeps its capacity when it shrinks, so only the swap frees the memory. After a line
    // of 1 MiB, the next one of at most 64 KiB starts with a fresh buffer, while a run of huge
    // lines goes on using the large one.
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
    // The resize may move the string's bytes, so the write position is taken afterwards, and the
    // views in line must not point into out.
    out.resize(start + line.Size());
    line.WriteTo(out.data() + start);
}

void AppendTraceLine(std::string &out, const LineStyle &style, const timespec &time,
                     const TraceLineParts &parts)
{
    AppendTraceLine(out, TraceLine(style, time, parts));
}

} // namespace pelmbaseutil

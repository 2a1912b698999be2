// How untrusted bytes (a trace's text and sender) are written into a trace
// line, so that no trace can make a physical line that looks like another.
#ifndef PELMBASEUTIL_ESCAPEDTEXT_H
#define PELMBASEUTIL_ESCAPEDTEXT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace pelmbaseutil
{

// What starts the physical lines that continue a multi-line text. Every trace
// line starts with the digits of its time stamp, so a line that starts with a
// blank can only continue the trace above it.
inline constexpr std::string_view kContinuationIndent = "    ";

// True for the bytes written as \xNN: the C0 controls and DEL.
constexpr bool IsControlByte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

// Appends one byte as \xNN (two lower-case hex digits).
template <typename Buffer>
void AppendHexEscape(Buffer &out, char c)
{
    static constexpr char kHexDigits[] = "0123456789abcdef";
    const auto byte = static_cast<unsigned char>(c);
    const char escape[4] = {'\\', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 0x0f]};
    out.append(escape, escape + 4);
}

// True when any of the eight bytes of word is a control byte: a byte below
// 0x20 shows as a borrow into its top bit when 0x20 is taken from every byte,
// and DEL as a zero byte after an exclusive or with 0x7f.
constexpr bool HasControlByte(std::uint64_t word)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kTopBits = 0x8080808080808080ULL;
    const std::uint64_t below = (word - kOnes * 0x20) & ~word;
    const std::uint64_t del = word ^ (kOnes * 0x7f);
    return (((del - kOnes) & ~del) | below) & kTopBits;
}

// The first control byte from from on, or end. Ordinary text goes eight
// bytes at a time.
inline const char *NextControlByte(const char *from, const char *end)
{
    std::uint64_t word = 0;
    while (end - from >= static_cast<std::ptrdiff_t>(sizeof word))
    {
        std::memcpy(&word, from, sizeof word);
        if (HasControlByte(word))
        {
            break;
        }
        from += sizeof word;
    }
    while (from != end && !IsControlByte(*from))
    {
        ++from;
    }
    return from;
}

// Appends bytes with every control byte as \xNN. With continueLines, a line
// feed instead ends the physical line and starts the next with
// kContinuationIndent. Other bytes, UTF-8 sequences included, are copied as
// they are, in runs.
template <typename Buffer>
void AppendEscaped(Buffer &out, std::string_view bytes, bool continueLines)
{
    const char *run = bytes.data();
    const char *const end = run + bytes.size();
    for (const char *p = NextControlByte(run, end); p != end; p = NextControlByte(p + 1, end))
    {
        out.append(run, p);
        if (continueLines && *p == '\n')
        {
            out.append(p, p + 1);
            out.append(kContinuationIndent.data(),
                       kContinuationIndent.data() + kContinuationIndent.size());
        }
        else
        {
            AppendHexEscape(out, *p);
        }
        run = p + 1;
    }
    out.append(run, end);
}

// How many bytes AppendEscaped appends for bytes: as many as bytes has
// exactly when it has no control byte.
inline std::size_t EscapedSize(std::string_view bytes, bool continueLines)
{
    struct Counter
    {
        std::size_t size = 0;
        void append(const char *first, const char *last)
        {
            size += static_cast<std::size_t>(last - first);
        }
    } counter;
    AppendEscaped(counter, bytes, continueLines);
    return counter.size;
}

// A trace's text: multi-line texts stay readable as continuation lines.
template <typename Buffer>
void AppendEscapedText(Buffer &out, std::string_view text)
{
    AppendEscaped(out, text, true);
}

// A sender always stays on its line.
template <typename Buffer>
void AppendEscapedSender(Buffer &out, std::string_view sender)
{
    AppendEscaped(out, sender, false);
}

} // namespace pelmbaseutil

#endif

// How untrusted bytes (a trace's text and sender) are written into a trace
// line, so that no trace can make a physical line that looks like another.
#ifndef PELMBASEUTIL_ESCAPEDTEXT_H
#define PELMBASEUTIL_ESCAPEDTEXT_H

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

// Appends bytes with every control byte as \xNN. With continueLines, a line
// feed instead ends the physical line and starts the next with
// kContinuationIndent. Other bytes, UTF-8 sequences included, are copied as
// they are, in runs.
template <typename Buffer>
void AppendEscaped(Buffer &out, std::string_view bytes, bool continueLines)
{
    const char *run = bytes.data();
    const char *const end = run + bytes.size();
    for (const char *p = run; p != end; ++p)
    {
        if (!IsControlByte(*p))
        {
            continue;
        }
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

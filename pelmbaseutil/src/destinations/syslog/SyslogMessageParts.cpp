#include "destinations/syslog/SyslogMessageParts.h"

#include "format/EscapedText.h"
#include "format/Utf8.h"

namespace pelmbaseutil
{

namespace
{

constexpr std::string_view kCutMark = "...";

// What one character of a text takes once escaped (EscapedText.h).
std::size_t EscapedTextBytes(std::string_view character)
{
    if (character.size() > 1 || !IsControlByte(character.front()))
    {
        return character.size();
    }
    return character.front() == '\n' ? 1 + kContinuationIndent.size() : 4;
}

// The longest start of text, in whole characters, whose escaped form takes at
// most budget bytes.
std::size_t TextFitting(std::string_view text, std::size_t budget)
{
    std::size_t taken = 0;
    std::size_t used = 0;
    while (taken < text.size())
    {
        const std::size_t length = CharacterBytes(text.substr(taken));
        const std::size_t escaped = EscapedTextBytes(text.substr(taken, length));
        if (escaped > budget - used)
        {
            break;
        }
        used += escaped;
        taken += length;
    }
    return taken;
}

} // namespace

void AppendSyslogValue(std::string &out, std::string_view value)
{
    const std::string_view kept = CutAtCharacter(value, kMaxSyslogSdValueInputBytes);
    std::size_t start = 0;
    for (std::size_t i = 0; i < kept.size(); ++i)
    {
        const char c = kept[i];
        if (c == '"' || c == '\\' || c == ']')
        {
            AppendEscapedSender(out, kept.substr(start, i - start));
            out += '\\';
            out += c;
            start = i + 1;
        }
    }
    AppendEscapedSender(out, kept.substr(start));
    if (kept.size() < value.size())
    {
        out += kCutMark;
    }
}

bool AppendSyslogText(std::string &out, std::size_t start, std::string_view text,
                      std::size_t maxBytes)
{
    if (text.empty())
    {
        return false;
    }
    out += ' ';
    const std::size_t used = out.size() - start;
    const std::size_t kept =
        maxBytes == kNoSyslogMessageBound
            ? text.size()
            : TextFitting(text, maxBytes > used ? maxBytes - used : std::size_t{0});
    AppendEscapedText(out, text.substr(0, kept));
    return kept < text.size();
}

} // namespace pelmbaseutil

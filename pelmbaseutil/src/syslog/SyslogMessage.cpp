/*
 * Builds one RFC 5424 syslog message at the end of a caller's string: header, one structured data
 * element, then the escaped text. AppendSyslogMessage writes them in that order and measures what
 * the first two took, since only the text is shortened to meet the message bound. Header fields
 * and parameter values have limits of their own. What the string already held stays in front and
 * is not counted.
 */
#include "syslog/SyslogMessage.h"

#include "EscapedText.h"
#include "Utf8.h"

#include <cerrno>
#include <string>

#include <unistd.h>

namespace pelmbaseutil
{

namespace
{

constexpr std::string_view kSenderParam = "sender";
constexpr std::string_view kFileModuleParam = "fileModule";
constexpr std::string_view kCutMark = "...";

bool IsPrintUsAscii(char c)
{
    // Space is left out because it separates header fields. Bytes from 0x80 up fail whether char
    // is signed or not.
    return c > 0x20 && c < 0x7f;
}

bool IsSdNameByte(char c)
{
    return IsPrintUsAscii(c) && c != '=' && c != ']' && c != '"';
}

// A header field or SD-ID: cut, with every byte outside its set as '_'.
template <typename IsAllowed>
void AppendField(std::string &out, std::string_view value, std::size_t maxBytes,
                 IsAllowed isAllowed)
{
    // Counts bytes, so a two-byte character becomes two underscores. An empty value is written as
    // '-', since an empty field would shift those after it.
    value = value.substr(0, maxBytes);
    if (value.empty())
    {
        out += '-';
        return;
    }
    for (const char c : value)
    {
        out += isAllowed(c) ? c : '_';
    }
}

// The bytes of the character at the start of bytes: a whole well-formed
// UTF-8 sequence, else one byte.
std::size_t CharacterBytes(std::string_view bytes)
{
    const std::size_t length = Utf8SequenceLength(bytes);
    // Never 0, so that the loops stepping by it get past malformed bytes.
    return length > 0 ? length : 1;
}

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
        // used never exceeds budget, so the subtraction cannot wrap. With a budget of 5, "ab" and
        // then a control byte other than newline stops at 2: that byte needs 4 and 3 are left.
        if (escaped > budget - used)
        {
            break;
        }
        used += escaped;
        taken += length;
    }
    return taken;
}

// At most limit bytes of value, less a UTF-8 sequence that the limit splits.
std::string_view CutAtCharacter(std::string_view value, std::size_t limit)
{
    std::size_t end = 0;
    while (end < value.size())
    {
        const std::size_t length = CharacterBytes(value.substr(end));
        // With a limit of 4, three ASCII letters and a two-byte character give 3 bytes, as 3 + 2
        // is over it.
        if (end + length > limit)
        {
            break;
        }
        end += length;
    }
    return value.substr(0, end);
}

// The limit applies before escaping, so backslashes and the cut mark can make the output longer.
// Runs between the special characters go through AppendEscapedSender, and the specials get their
// backslash here: a]b becomes a\]b. Splitting at these ASCII bytes cannot break a UTF-8 sequence.
void AppendParamValue(std::string &out, std::string_view value)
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

void AppendParam(std::string &out, std::string_view name, std::string_view value)
{
    out += ' ';
    out += name;
    out += "=\"";
    AppendParamValue(out, value);
    out += '"';
}

void AppendStructuredData(std::string &out, const SyslogIdentity &identity,
                          const SyslogRecord &record)
{
    out += '[';
    AppendField(out, identity.sdId, kMaxSyslogSdNameBytes, IsSdNameByte);
    AppendParam(out, kSenderParam, record.sender);
    if (!record.fileModule.empty())
    {
        AppendParam(out, kFileModuleParam, record.fileModule);
    }
    out += ']';
}

} // namespace

SyslogIdentity DefaultSyslogIdentity()
{
    SyslogIdentity identity;
    char host[kMaxSyslogHostNameBytes + 1] = {};
    // The size passed leaves out the last, zeroed byte, so a truncated name is still terminated.
    if (gethostname(host, sizeof host - 1) == 0)
    {
        identity.hostName = host;
    }
    identity.appName = program_invocation_short_name;
    identity.processId = static_cast<long>(getpid());
    return identity;
}

bool AppendSyslogMessage(std::string &out, const SyslogIdentity &identity,
                         const SyslogRecord &record, std::size_t maxBytes)
{
    const std::size_t start = out.size();
    out += '<';
    out += std::to_string(SyslogPri(identity.facility, record.level));
    out += ">1 ";
    AppendRfc3339Time(out, record.time, identity.timeZone);
    out += ' ';
    AppendField(out, identity.hostName, kMaxSyslogHostNameBytes, IsPrintUsAscii);
    out += ' ';
    AppendField(out, identity.appName, kMaxSyslogAppNameBytes, IsPrintUsAscii);
    out += ' ';
    AppendField(out, std::to_string(identity.processId), kMaxSyslogProcIdBytes, IsPrintUsAscii);
    out += " - ";
    AppendStructuredData(out, identity, record);

    std::string_view text = record.text;
    if (!text.empty() && text.back() == '\n')
    {
        text.remove_suffix(1);
    }
    // Without text the message ends at the structured data, with no trailing space.
    if (text.empty())
    {
        return false;
    }
    out += ' ';
    const std::size_t used = out.size() - start;
    // Header and structured data are not cut to the bound: with 80 bytes used, a bound of 100
    // leaves 20 for the escaped text, and one of 60 leaves 0 instead of a wrapped difference.
    const std::size_t kept =
        maxBytes == kNoSyslogMessageBound
            ? text.size()
            : TextFitting(text, maxBytes > used ? maxBytes - used : std::size_t{0});
    AppendEscapedText(out, text.substr(0, kept));
    return kept < text.size();
}

} // namespace pelmbaseutil

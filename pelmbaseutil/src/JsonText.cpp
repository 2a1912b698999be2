/*
 * Writes bytes as one quoted JSON string by copying runs of unchanged bytes and breaking off only
 * where an escape is needed. AppendJsonString walks the input and asks Utf8SequenceLength about
 * bytes from 0x80 up; ShortEscape and AppendByteEscape supply what replaces a byte that cannot
 * stay.
 */
#include "JsonText.h"

#include "Utf8.h"

namespace pelmbaseutil
{

namespace
{

// The escape of a byte that is not written as it is; empty for one that is.
std::string_view ShortEscape(unsigned char byte)
{
    switch (byte)
    {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    case '\b':
        return "\\b";
    case '\f':
        return "\\f";
    default:
        return {};
    }
}

void AppendByteEscape(std::string &out, unsigned char byte)
{
    static constexpr char kHexDigits[] = "0123456789abcdef";
    const char escape[6] = {'\\', 'u', '0', '0', kHexDigits[byte >> 4], kHexDigits[byte & 0x0f]};
    out.append(escape, sizeof escape);
}

} // namespace

void AppendJsonString(std::string &out, std::string_view bytes)
{
    out.push_back('"');
    std::size_t run = 0;
    std::size_t at = 0;
    while (at < bytes.size())
    {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        const bool plain = byte >= 0x20 && byte < 0x7f && byte != '"' && byte != '\\';
        if (plain)
        {
            ++at;
            continue;
        }
        // A length of 0 sends the byte on to be escaped. Only that one byte is consumed then, so
        // the scan resumes at the very next one and can still find a well-formed sequence there.
        const std::size_t sequence = byte >= 0x80 ? Utf8SequenceLength(bytes.substr(at)) : 0;
        if (sequence > 0)
        {
            at += sequence;
            continue;
        }
        out.append(bytes.data() + run, at - run);
        const std::string_view escape = ShortEscape(byte);
        if (escape.empty())
        {
            AppendByteEscape(out, byte);
        }
        else
        {
            out.append(escape);
        }
        run = ++at;
    }
    out.append(bytes.data() + run, bytes.size() - run);
    out.push_back('"');
}

} // namespace pelmbaseutil

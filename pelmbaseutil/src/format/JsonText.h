// Untrusted bytes as a JSON string that is valid UTF-8 whatever they are.
//
// Well-formed UTF-8 sequences (Utf8.h) are written as they are, and so is
// every printable ASCII byte but '"' and '\', which are written \" and \\.
// Line feed, carriage return, tab, backspace and form feed are written \n,
// \r, \t, \b and \f, the other control bytes and DEL \u00NN (lower-case hex).
// Every other byte, one that starts no well-formed sequence, is written
// \u00NN of its value (\u0080 to \u00ff). Since a character U+0080 to U+00FF
// itself comes as its two UTF-8 bytes, written as they are, an escape
// \u0080 to \u00ff always stands for one byte that was not UTF-8, so the
// bytes can be recovered exactly.
//
// Like EscapedText.h, it writes into any Buffer with append(first, last), so
// that a line can be measured and then written where it goes.
#ifndef PELMBASEUTIL_JSONTEXT_H
#define PELMBASEUTIL_JSONTEXT_H

#include "format/Utf8.h"

#include <cstddef>
#include <string_view>

namespace pelmbaseutil
{

// The escape of a byte that is not written as it is; empty for one that is
// written \u00NN.
constexpr std::string_view JsonShortEscape(unsigned char byte)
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

// Appends bytes, escaped, without the quotes around them.
template <typename Buffer>
void AppendJsonCharacters(Buffer &out, std::string_view bytes)
{
    static constexpr char kHexDigits[] = "0123456789abcdef";
    const char *const data = bytes.data();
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
        const std::size_t sequence = byte >= 0x80 ? Utf8SequenceLength(bytes.substr(at)) : 0;
        if (sequence > 0)
        {
            at += sequence;
            continue;
        }
        out.append(data + run, data + at);
        const std::string_view escape = JsonShortEscape(byte);
        if (escape.empty())
        {
            const char unicode[6] = {
                '\\', 'u', '0', '0', kHexDigits[byte >> 4], kHexDigits[byte & 0x0f]};
            out.append(unicode, unicode + sizeof unicode);
        }
        else
        {
            out.append(escape.data(), escape.data() + escape.size());
        }
        run = ++at;
    }
    out.append(data + run, data + bytes.size());
}

// Appends bytes between double quotes.
template <typename Buffer>
void AppendJsonString(Buffer &out, std::string_view bytes)
{
    static constexpr char kQuote = '"';
    out.append(&kQuote, &kQuote + 1);
    AppendJsonCharacters(out, bytes);
    out.append(&kQuote, &kQuote + 1);
}

} // namespace pelmbaseutil

#endif

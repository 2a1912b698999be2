// Quoting of untrusted bytes that the manager puts into its own trace lines.
#ifndef PELMBASEUTIL_QUOTEDFORLINE_H
#define PELMBASEUTIL_QUOTEDFORLINE_H

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmbaseutil
{

// True for the bytes QuotedForLine writes as they are: printable ASCII
// (0x20 to 0x7e) but '\\' and '"'.
constexpr bool StaysInQuotes(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte <= 0x7e && c != '\\' && c != '"';
}

// Appends QuotedForLine(bytes) to any Buffer with append(first, last).
template <typename Buffer>
void AppendQuotedForLine(Buffer &out, std::string_view bytes)
{
    static constexpr char kHexDigits[] = "0123456789abcdef";
    static constexpr char kQuote = '"';
    out.append(&kQuote, &kQuote + 1);
    const char *run = bytes.data();
    const char *const end = run + bytes.size();
    for (const char *p = run; p != end; ++p)
    {
        if (!StaysInQuotes(*p))
        {
            out.append(run, p);
            const auto byte = static_cast<unsigned char>(*p);
            const char escape[4] = {'\\', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 0x0f]};
            out.append(escape, escape + sizeof escape);
            run = p + 1;
        }
    }
    out.append(run, end);
    out.append(&kQuote, &kQuote + 1);
}

// bytes between double quotes, every byte outside printable ASCII (0x20 to
// 0x7e) and every '\\' and '"' written as \xNN (two lower-case hex digits).
// The result is one line of printable ASCII that cannot end the quoted part
// early nor forge a line break, and can be decoded back unambiguously.
std::string QuotedForLine(std::string_view bytes);

// The first maxBytes of bytes quoted so, followed by "..." after the closing
// quote when there were more: for a value that may be huge or a secret.
std::string QuotedForLine(std::string_view bytes, std::size_t maxBytes);

} // namespace pelmbaseutil

#endif

#include "format/QuotedForLine.h"

namespace pelmbaseutil
{

std::string QuotedForLine(std::string_view bytes)
{
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string quoted;
    quoted.reserve(bytes.size() + 2);
    quoted += '"';
    for (const char c : bytes)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7e || c == '\\' || c == '"')
        {
            quoted += "\\x";
            quoted += kHexDigits[byte >> 4];
            quoted += kHexDigits[byte & 0x0f];
        }
        else
        {
            quoted += c;
        }
    }
    quoted += '"';
    return quoted;
}

std::string QuotedForLine(std::string_view bytes, std::size_t maxBytes)
{
    std::string quoted = QuotedForLine(bytes.substr(0, maxBytes));
    if (bytes.size() > maxBytes)
    {
        quoted += "...";
    }
    return quoted;
}

} // namespace pelmbaseutil

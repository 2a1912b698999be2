/*
 * Builds the quoted text as a new string; the overload with a limit cuts the input before quoting,
 * so no escape is split.
 */
#include "format/QuotedForLine.h"

namespace pelmbaseutil
{

std::string QuotedForLine(std::string_view bytes)
{
    std::string quoted;
    quoted.reserve(bytes.size() + 2);
    AppendQuotedForLine(quoted, bytes);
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

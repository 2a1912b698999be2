// Quoting of untrusted bytes that the manager puts into its own trace lines.
#ifndef PELMBASEUTIL_QUOTEDFORLINE_H
#define PELMBASEUTIL_QUOTEDFORLINE_H

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmbaseutil
{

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

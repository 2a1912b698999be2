// The text of a printf-style message, formatted without allocating.
#ifndef NORV_SRC_FORMATMESSAGE_H
#define NORV_SRC_FORMATMESSAGE_H

#include <cstdarg>
#include <cstddef>

namespace norv
{

constexpr std::size_t FormatBufferSize = 1024;

// Zeroes buffer and formats into it, so it holds the text cut to its first
// 1023 characters, ending at the first zero character the formatter wrote.
// The formatter's result is not needed: the buffer always holds a terminated
// text, an empty one if nothing was written.
void FormatMessage(char (&buffer)[FormatBufferSize], const char *format, std::va_list arguments);

} // namespace norv

#endif

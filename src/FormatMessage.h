// The text of a printf-style message, formatted without allocating.
#ifndef NORV_SRC_FORMATMESSAGE_H
#define NORV_SRC_FORMATMESSAGE_H

#include <cstdarg>
#include <cstddef>

namespace norv
{

constexpr std::size_t FormatBufferSize = 1024;

// Formats into buffer, cut to the first 1023 characters, and returns the
// length of the text up to the first zero character written: the text that
// zeroing the buffer first and formatting into it gives, an empty one when
// nothing was written. The formatter's result is only used to tell failure.
std::size_t FormatMessage(char (&buffer)[FormatBufferSize], const char *format,
                          std::va_list arguments);

} // namespace norv

#endif

// The text of a printf-style message, formatted without allocating.
#ifndef NORV_SRC_FORMATMESSAGE_H
#define NORV_SRC_FORMATMESSAGE_H

#include <cstdarg>
#include <string>

namespace norv
{

// Formats into a zeroed 1024-character stack buffer, so the text is cut to its
// first 1023 characters and ends at the first zero character the formatter
// wrote. The formatter's result is not needed: the buffer always holds a
// terminated text, an empty one if nothing was written.
std::string FormatMessage(const char *format, std::va_list arguments);

} // namespace norv

#endif

#include "FormatMessage.h"

#include <cstdio>
#include <cstring>

namespace norv
{

// The buffer is zeroed only when formatting fails. A successful vsnprintf
// always ends its text with a zero within the bound, so zeroing first would
// change nothing; after a failure the C standard leaves the buffer
// unspecified, so the text is formatted again into a zeroed buffer, which
// keeps what the formatter wrote before it failed and is terminated whatever
// the C library left there.
std::size_t FormatMessage(char (&buffer)[FormatBufferSize], const char *format,
                          std::va_list arguments)
{
    std::va_list retry;
    va_copy(retry, arguments);
    // A bound of 1024 lets vsnprintf write at most 1023 characters and the
    // terminator into the last one.
    if (std::vsnprintf(buffer, sizeof buffer, format, arguments) < 0)
    {
        std::memset(buffer, 0, sizeof buffer);
        static_cast<void>(std::vsnprintf(buffer, sizeof buffer, format, retry));
    }
    va_end(retry);
    return std::strlen(buffer);
}

} // namespace norv

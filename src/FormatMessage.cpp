#include "FormatMessage.h"

#include <cstdio>
#include <cstring>

namespace norv
{

// Built with -fno-builtin-memset (see CMakeLists.txt): the compiler's inline
// expansion of a fixed 1024-byte memset is several times slower than the C
// library's vectorised one.
void FormatMessage(char (&buffer)[FormatBufferSize], const char *format, std::va_list arguments)
{
    std::memset(buffer, 0, sizeof buffer);
    // A bound of 1024 lets vsnprintf write at most 1023 characters and the
    // terminator into the last one.
    static_cast<void>(std::vsnprintf(buffer, sizeof buffer, format, arguments));
}

} // namespace norv

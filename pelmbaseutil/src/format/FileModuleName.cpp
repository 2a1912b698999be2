/*
 * Checks a name byte by byte, without touching the file system.
 */
#include "format/FileModuleName.h"

namespace pelmbaseutil
{

bool IsPlainFileModuleName(std::string_view name)
{
    if (name.empty() || name.size() > kMaxFileModuleNameBytes || name.front() == '.')
    {
        return false;
    }
    for (const char c : name)
    {
        // Unsigned, so that bytes from 0x80 up do not compare as below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f)
        {
            return false;
        }
    }
    return true;
}

} // namespace pelmbaseutil

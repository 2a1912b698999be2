// Which file module names may become a file in the file-module folder.
#ifndef PELMBASEUTIL_FILEMODULENAME_H
#define PELMBASEUTIL_FILEMODULENAME_H

#include <cstddef>
#include <string_view>

namespace pelmbaseutil
{

constexpr std::size_t kMaxFileModuleNameBytes = 128;

// True for a plain file name that stays inside the folder and is visible
// there: 1 to 128 bytes, not starting with '.' (so neither "." nor ".."), and
// without '/', '\\' or control characters (including NUL and DEL).
bool IsPlainFileModuleName(std::string_view name);

} // namespace pelmbaseutil

#endif

// Rotation by size: the renames that make room for a new "<name>.log".
// LineWriter decides when (under the lock of the file at its name,
// FileLock.h) and opens the new file.
#ifndef PELMBASEUTIL_SIZEROTATION_H
#define PELMBASEUTIL_SIZEROTATION_H

#include "destinations/file/LogFolder.h"

#include <string>

namespace pelmbaseutil
{

// Moves "<fileName>.<n>" up to "<fileName>.<n+1>" for n from keptFiles - 1
// down to 1 (the one past keptFiles is replaced), then fileName to
// "<fileName>.1"; with keptFiles 0, removes fileName. False, with errno set,
// when a rename or the removal fails.
bool ShiftRotatedFiles(const LogFolder &folder, const std::string &fileName, unsigned keptFiles);

} // namespace pelmbaseutil

#endif

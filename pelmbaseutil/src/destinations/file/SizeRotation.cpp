/*
 * Shifts the numbered copies of a log file up by one, highest first, so that no rename overwrites
 * a copy still to be moved.
 */
#include "destinations/file/SizeRotation.h"

namespace pelmbaseutil
{

bool ShiftRotatedFiles(const LogFolder &folder, const std::string &fileName, unsigned keptFiles)
{
    const auto numbered = [&fileName](unsigned number)
    { return fileName + "." + std::to_string(number); };
    if (keptFiles == 0)
    {
        return folder.Remove(fileName);
    }
    // With keptFiles 1 this loop does nothing; 0 returned above, since 0 - 1 would wrap.
    for (unsigned number = keptFiles - 1; number >= 1; --number)
    {
        if (!folder.Rename(numbered(number), numbered(number + 1), true))
        {
            return false;
        }
    }
    return folder.Rename(fileName, numbered(1), false);
}

} // namespace pelmbaseutil

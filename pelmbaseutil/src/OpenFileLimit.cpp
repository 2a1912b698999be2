/*
 * Closes files of the least recently used writers when the number of open ones has reached its
 * limit, so that another can be opened.
 */
#include "OpenFileLimit.h"

#include "WriterList.h"

#include <algorithm>
#include <vector>

namespace pelmbaseutil
{

void OpenFileLimit::MakeRoom(const FileWriter *opener)
{
    if (open_.load(std::memory_order_relaxed) < maxOpen_)
    {
        return;
    }
    std::vector<FileWriter *> candidates;
    writers_.ForEach(
        [&](FileWriter &writer)
        {
            // The opener is left out, as it is the one that needs the room.
            if (&writer != opener && writer.IsOpen() && writer.IsFile())
            {
                candidates.push_back(&writer);
            }
        });
    std::sort(candidates.begin(), candidates.end(),
              [](const FileWriter *a, const FileWriter *b) { return a->LastUse() < b->LastUse(); });
    for (FileWriter *candidate : candidates)
    {
        // Checked again before each close, so no more files are closed than needed. If the
        // candidates run out first, the function returns with the limit still reached.
        if (open_.load(std::memory_order_relaxed) < maxOpen_)
        {
            return;
        }
        candidate->CloseToMakeRoom();
    }
}

} // namespace pelmbaseutil

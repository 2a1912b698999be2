#include "destinations/file/OpenFileLimit.h"

#include "destinations/file/WriterList.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace pelmbaseutil
{

void OpenFileLimit::MakeRoom(const LineWriter *opener)
{
    if (open_.load(std::memory_order_relaxed) < maxOpen_)
    {
        return;
    }
    // Each writer with the time of its last use as read once: other threads
    // change those times meanwhile, and std::sort must see an order that
    // holds still (else it runs off the end of the array).
    std::vector<std::pair<std::int64_t, LineWriter *>> candidates;
    writers_.ForEach(
        [&](LineWriter &writer)
        {
            if (&writer != opener && writer.IsOpen() && writer.IsFile())
            {
                candidates.emplace_back(writer.LastUse(), &writer);
            }
        });
    std::sort(candidates.begin(), candidates.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &candidate : candidates)
    {
        if (open_.load(std::memory_order_relaxed) < maxOpen_)
        {
            return;
        }
        candidate.second->CloseToMakeRoom();
    }
}

} // namespace pelmbaseutil

/*
 * Counts the cores in the affinity mask; if that query fails, falls back to the hardware's count,
 * or 1 if unknown.
 */
#include "Cores.h"

#include <sched.h>

#include <thread>

namespace norv::bench
{

int UsableCores()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0)
    {
        return CPU_COUNT(&cores);
    }
    const unsigned online = std::thread::hardware_concurrency();
    return online == 0 ? 1 : static_cast<int>(online);
}

} // namespace norv::bench

#include "base/ForkExclusion.h"

#include "base/ForkSafe.h"

#include <condition_variable>
#include <mutex>

namespace pelmbaseutil
{

namespace
{

struct Regions
{
    ForkSafe<std::mutex> mutex;
    ForkSafe<std::condition_variable> changed;
    int active = 0;
    bool forking = false;
};

Regions &TheRegions()
{
    // Never destroyed: traces may run while the process exits.
    static Regions *const regions = new Regions;
    return *regions;
}

} // namespace

ForkExclusionRegion::ForkExclusionRegion()
{
    Regions &regions = TheRegions();
    std::unique_lock<std::mutex> lock(regions.mutex.Get());
    // While other regions run, a fork waits anyway, so a new one may begin:
    // it may be nested in one of them, or under a lock that one waits for.
    regions.changed.Get().wait(lock, [&] { return !regions.forking || regions.active > 0; });
    ++regions.active;
}

ForkExclusionRegion::~ForkExclusionRegion()
{
    Regions &regions = TheRegions();
    const std::lock_guard<std::mutex> lock(regions.mutex.Get());
    if (--regions.active == 0)
    {
        regions.changed.Get().notify_all();
    }
}

void ExcludeRegionsForFork()
{
    Regions &regions = TheRegions();
    std::unique_lock<std::mutex> lock(regions.mutex.Get());
    regions.forking = true;
    regions.changed.Get().wait(lock, [&] { return regions.active == 0; });
}

void AllowRegionsInParent()
{
    Regions &regions = TheRegions();
    {
        const std::lock_guard<std::mutex> lock(regions.mutex.Get());
        regions.forking = false;
    }
    regions.changed.Get().notify_all();
}

void AllowRegionsInChild()
{
    // Only the forking thread exists here, and it is in no region.
    Regions &regions = TheRegions();
    regions.mutex.ResetAfterFork();
    regions.changed.ResetAfterFork();
    regions.active = 0;
    regions.forking = false;
}

} // namespace pelmbaseutil

// Code during which the process must not fork.
//
// fork() copies the descriptor table and the memory one after the other,
// while the other threads go on: a descriptor opened (or closed) by another
// thread in between can be in the child's memory and not in its table (or
// the other way round). A writer in the child would then hold the number of
// a descriptor it does not have, which the child's own next open would reuse:
// traces written into the host's socket. So whatever opens or closes the
// manager's descriptors and records them runs in a Region, and the manager's
// fork handler waits for every Region to end and lets none begin until the
// fork is done. Regions are short and never block (opens are non-blocking);
// one may begin inside another.
// The C library's time zone code, which holds a lock that fork() leaves
// locked in the child, runs in a Region too.
#ifndef PELMBASEUTIL_FORKEXCLUSION_H
#define PELMBASEUTIL_FORKEXCLUSION_H

namespace pelmbaseutil
{

class ForkExclusionRegion
{
public:
    ForkExclusionRegion();
    ~ForkExclusionRegion();
    ForkExclusionRegion(const ForkExclusionRegion &) = delete;
    ForkExclusionRegion &operator=(const ForkExclusionRegion &) = delete;
};

// The fork handlers: before fork(), and after it in the parent and the child.
void ExcludeRegionsForFork();
void AllowRegionsInParent();
void AllowRegionsInChild();

} // namespace pelmbaseutil

#endif

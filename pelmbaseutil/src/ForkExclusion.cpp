#include "ForkExclusion.h"

#include <pthread.h>

namespace pelmbaseutil
{

namespace
{

pthread_rwlock_t &TheLock()
{
    // Readers first (the default): a region may begin inside another, under
    // locks that a thread in a region waits for, and must never wait for the
    // fork behind it. Never destroyed: traces may run while the process exits.
    static pthread_rwlock_t *const lock = []
    {
        auto *made = new pthread_rwlock_t;
        ::pthread_rwlock_init(made, nullptr);
        return made;
    }();
    return *lock;
}

} // namespace

ForkExclusionRegion::ForkExclusionRegion()
{
    ::pthread_rwlock_rdlock(&TheLock());
}

ForkExclusionRegion::~ForkExclusionRegion()
{
    ::pthread_rwlock_unlock(&TheLock());
}

void ExcludeRegionsForFork()
{
    ::pthread_rwlock_wrlock(&TheLock());
}

void AllowRegionsInParent()
{
    ::pthread_rwlock_unlock(&TheLock());
}

void AllowRegionsInChild()
{
    // The forking thread holds it, but under another thread id here, which
    // an unlock would take for a reader's: it starts afresh instead, with no
    // other thread to see it.
    ::pthread_rwlock_init(&TheLock(), nullptr);
}

} // namespace pelmbaseutil

// The state behind PelmDebugMgr, which has no data members of its own.
#ifndef PELMBASEUTIL_MANAGERSTATE_H
#define PELMBASEUTIL_MANAGERSTATE_H

#include "ConcurrentStringTable.h"
#include "ForkSafe.h"
#include "SessionGate.h"

#include <atomic>
#include <mutex>

namespace pelmbaseutil
{

// A registered sub-module key; the key itself is all the registry keeps.
struct SubModuleRegistration
{
};

struct ManagerState
{
    ManagerState();

    // Serialises InitDebugMgr, FlushDebugMgr, ReopenDebugMgr and
    // ShutdownDebugMgr; traces and lookups never take it.
    ForkSafe<std::mutex> controlMutex;
    SessionGate sessionGate;
    // Kept for the life of the process, across shutdowns.
    ConcurrentStringTable<SubModuleRegistration> registry;
    // Set by RequestReopenDebugMgr, from a signal handler too.
    std::atomic<bool> reopenRequested{false};
    static_assert(std::atomic<bool>::is_always_lock_free,
                  "a signal handler may only set a lock-free flag");
};

ManagerState &TheManagerState();

} // namespace pelmbaseutil

#endif

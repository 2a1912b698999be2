// The state behind PelmDebugMgr, which has no data members of its own.
#ifndef PELMBASEUTIL_MANAGERSTATE_H
#define PELMBASEUTIL_MANAGERSTATE_H

#include "ConcurrentStringTable.h"
#include "SessionGate.h"

#include <mutex>

namespace pelmbaseutil
{

// A registered sub-module key; the key itself is all the registry keeps.
struct SubModuleRegistration
{
};

struct ManagerState
{
    // Serialises InitDebugMgr, FlushDebugMgr and ShutdownDebugMgr; traces and
    // lookups never take it.
    std::mutex controlMutex;
    SessionGate session;
    // Kept for the life of the process, across shutdowns.
    ConcurrentStringTable<SubModuleRegistration> registry;
};

ManagerState &TheManagerState();

} // namespace pelmbaseutil

#endif

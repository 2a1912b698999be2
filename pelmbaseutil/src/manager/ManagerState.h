// The state behind PelmDebugMgr, which has no data members of its own.
#ifndef PELMBASEUTIL_MANAGERSTATE_H
#define PELMBASEUTIL_MANAGERSTATE_H

#include "base/ForkSafe.h"
#include "config/OptionOrigins.h"
#include "levels/TraceLevels.h"
#include "limits/RateLimitRules.h"
#include "manager/SessionGate.h"
#include "pelmbaseutil/DebugMgrOptions.h"
#include "pelmbaseutil/DebugMgrStats.h"

#include <atomic>
#include <mutex>
#include <string>

namespace pelmbaseutil
{

struct ManagerState
{
    ManagerState();

    // Serialises InitDebugMgr, ReopenDebugMgr, SetTraceLevel,
    // GetDebugMgrStats and ShutdownDebugMgr; traces, flushes and lookups
    // never take it.
    ForkSafe<std::mutex> controlMutex;
    SessionGate sessionGate;
    // Kept for the life of the process, across shutdowns.
    SubModuleRegistry registry;
    // The levels of the running session; the global minimum PELM_LOG_INFO
    // and no pattern while none runs.
    TraceLevels levels{registry};
    // What a reopen sets the levels from: the levels InitDebugMgr was given,
    // and the settings file whose level lines go over them. Written only
    // while no session is published, under controlMutex; read by a reopen,
    // which holds the session.
    LevelSettings startLevels;
    // Likewise the rate limits InitDebugMgr was given.
    RateLimitSettings startRateLimits;
    std::string settingsFile;
    // Where the last LoadDebugMgrOptionsFromEnvironment set options, for the
    // refusals of the next InitDebugMgr to name; under controlMutex.
    OptionOrigins environmentOrigins;
    // Why the last InitDebugMgr that found no session running refused to
    // start; empty after one that started. Under controlMutex.
    std::string startError;
    // The final counts of the session that ShutdownDebugMgr ended, until the
    // next start; under controlMutex.
    DebugMgrStats endedSession;
    // Set by RequestReopenDebugMgr, from a signal handler too.
    std::atomic<bool> reopenRequested{false};
    static_assert(std::atomic<bool>::is_always_lock_free,
                  "a signal handler may only set a lock-free flag");
};

ManagerState &TheManagerState();

} // namespace pelmbaseutil

#endif

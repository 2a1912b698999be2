#include "pelmbaseutil/DebugMgrControl.h"

#include "ForkExclusion.h"
#include "ManagerState.h"
#include "Reopen.h"
#include "SettingsFile.h"
#include "TraceSession.h"

#include <memory>
#include <utility>

namespace pelmbaseutil
{

bool InitDebugMgr(const DebugMgrOptions &options)
{
    ManagerState &state = TheManagerState();
    const std::lock_guard<std::mutex> lock(state.controlMutex.Get());
    if (state.sessionGate.IsPublished())
    {
        return false;
    }
    DebugMgrOptions effective = options;
    if (!options.settingsFile.empty())
    {
        ApplySettingsFile(options.settingsFile, effective, "starting without it");
    }
    // In place before the session is published, so that its first traces
    // find them.
    if (!state.levels.Replace(LevelSettings{effective.minimumLevel, effective.levelPatterns}))
    {
        return false;
    }
    // The reason goes unreported: there is nowhere to write it yet, and the
    // false result tells the host that its options are unusable.
    std::string failure;
    // Its descriptors and the session that records them reach a forked child
    // together or not at all.
    const ForkExclusionRegion noFork;
    std::unique_ptr<TraceSession> session = TraceSession::Open(effective, state.levels, failure);
    if (session == nullptr)
    {
        state.levels.Replace(LevelSettings{});
        return false;
    }
    state.startLevels = LevelSettings{options.minimumLevel, options.levelPatterns};
    state.settingsFile = options.settingsFile;
    state.reopenRequested.store(false, std::memory_order_relaxed);
    state.sessionGate.Publish(std::move(session));
    return true;
}

bool SetTraceLevel(const std::string &pattern, PelmLogLevel level)
{
    ManagerState &state = TheManagerState();
    const std::lock_guard<std::mutex> lock(state.controlMutex.Get());
    return state.sessionGate.IsPublished() && state.levels.Set(pattern, level);
}

PelmLogLevel GetTraceLevel(const std::string &key)
{
    return TheManagerState().levels.LevelOfKey(key);
}

void FlushDebugMgr()
{
    ManagerState &state = TheManagerState();
    const std::lock_guard<std::mutex> lock(state.controlMutex.Get());
    if (TraceSession *session = state.sessionGate.Current())
    {
        session->FlushAndSend();
    }
}

void ReopenDebugMgr()
{
    ManagerState &state = TheManagerState();
    const std::lock_guard<std::mutex> lock(state.controlMutex.Get());
    if (TraceSession *session = state.sessionGate.Current())
    {
        ReopenSession(state, *session);
    }
}

void RequestReopenDebugMgr()
{
    TheManagerState().reopenRequested.store(true, std::memory_order_relaxed);
}

void ShutdownDebugMgr()
{
    ManagerState &state = TheManagerState();
    const std::lock_guard<std::mutex> lock(state.controlMutex.Get());
    // Destroyed (flushed and closed) before the lock is released, so an Init
    // that follows finds every file closed.
    state.sessionGate.Withdraw().reset();
    state.levels.Replace(LevelSettings{});
    state.startLevels = LevelSettings{};
    state.settingsFile.clear();
}

DebugMgrStats GetDebugMgrStats()
{
    ManagerState &state = TheManagerState();
    const std::lock_guard<std::mutex> lock(state.controlMutex.Get());
    if (TraceSession *session = state.sessionGate.Current())
    {
        return session->Stats();
    }
    return DebugMgrStats{};
}

} // namespace pelmbaseutil

#include "pelmbaseutil/DebugMgrControl.h"

#include "ForkExclusion.h"
#include "ManagerState.h"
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
    // The reason goes unreported: there is nowhere to write it yet, and the
    // false result tells the host that its options are unusable.
    std::string failure;
    // Its descriptors and the session that records them reach a forked child
    // together or not at all.
    const ForkExclusionRegion noFork;
    std::unique_ptr<TraceSession> session = TraceSession::Open(options, failure);
    if (session == nullptr)
    {
        return false;
    }
    state.reopenRequested.store(false, std::memory_order_relaxed);
    state.sessionGate.Publish(std::move(session));
    return true;
}

void FlushDebugMgr()
{
    ManagerState &state = TheManagerState();
    const std::lock_guard<std::mutex> lock(state.controlMutex.Get());
    if (TraceSession *session = state.sessionGate.Current())
    {
        session->Flush();
    }
}

void ReopenDebugMgr()
{
    ManagerState &state = TheManagerState();
    const std::lock_guard<std::mutex> lock(state.controlMutex.Get());
    if (TraceSession *session = state.sessionGate.Current())
    {
        session->Reopen();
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

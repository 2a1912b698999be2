#include "pelmbaseutil/DebugMgrControl.h"

#include "ManagerState.h"

#include <memory>
#include <utility>

namespace pelmbaseutil
{

bool InitDebugMgr(const DebugMgrOptions &options)
{
    ManagerState &state = TheManagerState();
    const std::lock_guard<std::mutex> lock(state.controlMutex);
    if (state.session.IsPublished())
    {
        return false;
    }
    std::unique_ptr<TraceSession> session = TraceSession::Open(options);
    if (session == nullptr)
    {
        return false;
    }
    state.session.Publish(std::move(session));
    return true;
}

void FlushDebugMgr()
{
    ManagerState &state = TheManagerState();
    const std::lock_guard<std::mutex> lock(state.controlMutex);
    if (TraceSession *session = state.session.Current())
    {
        session->Flush();
    }
}

void ShutdownDebugMgr()
{
    ManagerState &state = TheManagerState();
    const std::lock_guard<std::mutex> lock(state.controlMutex);
    // Destroyed (flushed and closed) before the lock is released, so an Init
    // that follows finds every file closed.
    state.session.Withdraw().reset();
}

} // namespace pelmbaseutil

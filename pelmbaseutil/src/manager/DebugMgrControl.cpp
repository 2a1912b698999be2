#include "pelmbaseutil/DebugMgrControl.h"

#include "base/ForkExclusion.h"
#include "config/OptionRules.h"
#include "config/SettingsFile.h"
#include "crash/CrashReport.h"
#include "destinations/stream/StandardErrorLines.h"
#include "format/OwnLineText.h"
#include "manager/ManagerState.h"
#include "manager/Reopen.h"
#include "session/TraceSession.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace pelmbaseutil
{

namespace
{

constexpr std::string_view kRefusedStart = "cannot start: ";

// Says once, on standard error since nothing else is open, why the start is
// refused, and keeps it for GetDebugMgrStats: both with the refused option
// named as its caller spelled it, and cut so that the warning keeps within
// the bound of the manager's lines (format/OwnLineText.h).
bool RefuseStart(ManagerState &state, const OptionOrigins &origins, const DebugMgrOptions &options,
                 const std::string &refusal)
{
    state.startError = CutToLineBytes(origins.Respelled(refusal, options),
                                      kMaxOwnLineBytes - kOwnLineFrameBytes - kRefusedStart.size());
    WarnOnStandardError(std::string(kRefusedStart) + state.startError);
    return false;
}

} // namespace

bool InitDebugMgr(const DebugMgrOptions &options)
{
    ManagerState &state = TheManagerState();
    const std::lock_guard<std::mutex> lock(state.controlMutex.Get());
    if (state.sessionGate.IsPublished())
    {
        return false;
    }
    DebugMgrOptions effective = options;
    // The variables' origins are for the first start after they were read:
    // a later one may have options that only hold the same values.
    OptionOrigins origins = std::exchange(state.environmentOrigins, OptionOrigins());
    if (!options.settingsFile.empty())
    {
        ApplySettingsFile(options.settingsFile, effective, "starting without it", &origins);
    }
    std::string failure = RefusalOf(effective);
    if (!failure.empty())
    {
        return RefuseStart(state, origins, effective, failure);
    }
    // In place before the session is published, so that its first traces
    // find them.
    state.levels.Replace(LevelSettings{effective.levels.minimum, effective.levels.patterns});
    // Its descriptors and the session that records them reach a forked child
    // together or not at all.
    const ForkExclusionRegion noFork;
    std::unique_ptr<TraceSession> session =
        TraceSession::Open(effective, state.levels, state.sessionGate, failure);
    if (session == nullptr)
    {
        state.levels.Replace(LevelSettings{});
        return RefuseStart(state, origins, effective, failure);
    }
    state.startLevels = LevelSettings{options.levels.minimum, options.levels.patterns};
    state.startRateLimits = RateLimitSettings{options.rateLimit, options.rateLimitErrors};
    state.settingsFile = options.settingsFile;
    state.startError.clear();
    state.reopenRequested.store(false, std::memory_order_relaxed);
    state.endedSession = DebugMgrStats{};
    TraceSession &published = *session;
    state.sessionGate.Publish(std::move(session));
    if (effective.crashReport && !InstallCrashReport(published, effective.line))
    {
        WarnOnStandardError("cannot install the crash report's signal handlers");
    }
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
    // Holds the session as a trace does, not the control lock: flushes wait
    // side by side, and nothing else waits for them. A shut-down ends the
    // wait (BeginShutdown) before it withdraws the session.
    const SessionGate::Use use(TheManagerState().sessionGate);
    if (use.Session() != nullptr)
    {
        use.Session()->FlushAndWaitForDelivery();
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
    // Before the session it writes to goes.
    RemoveCrashReport();
    if (TraceSession *session = state.sessionGate.Current())
    {
        session->BeginShutdown();
    }
    // Destroyed (flushed and closed) before the lock is released, so an Init
    // that follows finds every file closed; its counts are taken once the
    // syslog target has counted what it could not send.
    std::unique_ptr<TraceSession> session = state.sessionGate.Withdraw();
    if (session != nullptr)
    {
        session->Close();
        state.endedSession = session->Stats();
        state.endedSession.initialised = false;
        session.reset();
    }
    state.levels.Replace(LevelSettings{});
    state.startLevels = LevelSettings{};
    state.startRateLimits = RateLimitSettings{};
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
    DebugMgrStats stats = state.endedSession;
    stats.startError = state.startError;
    return stats;
}

} // namespace pelmbaseutil

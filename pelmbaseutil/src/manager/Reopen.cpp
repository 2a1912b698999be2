/*
 * Carries out a reopen in two steps, files first, then levels and rate limits, the second only for
 * a session started with a settings file.
 */
#include "manager/Reopen.h"

#include "config/SettingsFile.h"

namespace pelmbaseutil
{

void ReopenSession(ManagerState &state, TraceSession &session)
{
    session.Reopen();
    if (state.settingsFile.empty())
    {
        return;
    }
    // Built from the start values, not the current ones, so a level line since deleted from the
    // file stops applying.
    DebugMgrOptions reread;
    reread.levels.minimum = state.startLevels.minimum;
    reread.levels.patterns = state.startLevels.patterns;
    reread.rateLimit = state.startRateLimits.limits;
    reread.rateLimitErrors = state.startRateLimits.limitErrors;
    if (ApplySettingsFile(state.settingsFile, reread, "the levels stay as they are"))
    {
        state.levels.Replace(LevelSettings{reread.levels.minimum, reread.levels.patterns});
        session.ReplaceRateLimits(RateLimitSettings{reread.rateLimit, reread.rateLimitErrors});
    }
}

} // namespace pelmbaseutil

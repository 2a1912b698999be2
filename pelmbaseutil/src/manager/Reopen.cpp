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
    DebugMgrOptions reread;
    reread.minimumLevel = state.startLevels.minimum;
    reread.levelPatterns = state.startLevels.patterns;
    if (ApplySettingsFile(state.settingsFile, reread, "the levels stay as they are"))
    {
        state.levels.Replace(LevelSettings{reread.minimumLevel, reread.levelPatterns});
    }
}

} // namespace pelmbaseutil

// What a reopen does, whether ReopenDebugMgr asks for it or the first trace
// after RequestReopenDebugMgr.
#ifndef PELMBASEUTIL_REOPEN_H
#define PELMBASEUTIL_REOPEN_H

#include "manager/ManagerState.h"
#include "session/TraceSession.h"

namespace pelmbaseutil
{

// Opens session's files again by their names, then sets the levels and the
// rate limits anew from those the session started with and the settings
// file's lines as the file is now (unchanged when it cannot be read).
void ReopenSession(ManagerState &state, TraceSession &session);

} // namespace pelmbaseutil

#endif

#include "manager/ManagerState.h"

#include "base/ForkExclusion.h"
#include "fields/ThreadTraceContext.h"
#include "format/CalendarTime.h"
#include "session/TraceSession.h"

#include <pthread.h>

namespace pelmbaseutil
{

namespace
{

// Before a fork, in the forking thread: the objects that the child's handler
// and the child's traces reach through a static are built first (a static
// being built by another thread at the moment of the fork would stay half
// built in the child, and its first use there would wait for ever), then
// the regions that must not be split by the fork are shut out.
void PrepareForFork()
{
    TheManagerState();
    PrepareLocalOffsetForFork();
    ExcludeRegionsForFork();
}

// The child of a fork has only the thread that forked; whatever the others
// held in the parent is freed, and what the parent had buffered is dropped
// (the parent writes it).
void ResetInForkedChild()
{
    AllowRegionsInChild();
    ResetLocalOffsetAfterFork();
    ForgetThreadIdAfterFork();
    ManagerState &state = TheManagerState();
    state.controlMutex.ResetAfterFork();
    state.registry.ResetAfterFork();
    state.levels.ResetAfterFork();
    state.sessionGate.ResetAfterFork();
    if (TraceSession *session = state.sessionGate.Current())
    {
        session->ResetAfterFork();
    }
}

// Lines still buffered when the process exits normally are written out, and
// those queued for syslog sent, or told as lost. exit() runs this; _exit() and a crash do not.
struct FlushAtExit
{
    ~FlushAtExit()
    {
        const SessionGate::Use use(TheManagerState().sessionGate);
        if (use.Session() != nullptr)
        {
            use.Session()->FlushAtExit();
        }
    }
} flushAtExit;

} // namespace

ManagerState::ManagerState()
{
    ::pthread_atfork(PrepareForFork, AllowRegionsInParent, ResetInForkedChild);
}

ManagerState &TheManagerState()
{
    // Never destroyed, so a thread still tracing while the process exits, or
    // a static destructor of the host that traces, still finds it.
    static ManagerState *const state = new ManagerState;
    return *state;
}

} // namespace pelmbaseutil

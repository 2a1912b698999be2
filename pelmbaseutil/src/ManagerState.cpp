#include "ManagerState.h"

namespace pelmbaseutil
{

ManagerState &TheManagerState()
{
    // Never destroyed, so a thread still tracing while the process exits, or
    // a static destructor of the host that traces, still finds it. Lines not
    // yet flushed then sit in stdio buffers, which exit() flushes.
    static ManagerState *const state = new ManagerState;
    return *state;
}

} // namespace pelmbaseutil

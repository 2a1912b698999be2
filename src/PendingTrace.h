// One message held back while the trace manager is not initialised.
#ifndef NORV_SRC_PENDINGTRACE_H
#define NORV_SRC_PENDINGTRACE_H

#include <norv/DebugKit.h>

#include "debugmgr/PelmDebugMgr.h"

#include <string>

namespace norv
{

struct CDebugKit::PendingTrace
{
    std::string message;
    PelmLogLevel level;
    // As the caller passed it; the destination is resolved at delivery.
    std::string fileModule;
};

} // namespace norv

#endif

// A host that takes its trace settings from the environment as the README
// shows, for the secure-execution test to run set-user-ID:
//
//     secure_execution_probe
//
// Prints "AT_SECURE=<n>" (the kernel's word on secure execution) on standard
// output, then starts the manager (Discard unless the environment says
// otherwise), traces one error line and shuts it down. Exit status 0, or 1
// when the manager did not start.
#include "pelmbaseutil/DebugMgrControl.h"

#include <sys/auxv.h>

#include <cstdio>

int main()
{
    std::printf("AT_SECURE=%lu\n", ::getauxval(AT_SECURE));
    std::fflush(stdout);
    pelmbaseutil::DebugMgrOptions options;
    options.destination = pelmbaseutil::TraceDestination::Discard;
    pelmbaseutil::LoadDebugMgrOptionsFromEnvironment(options);
    if (!pelmbaseutil::InitDebugMgr(options))
    {
        return 1;
    }
    PelmDebugMgr::Instance()->Trace("Probe", PELM_LOG_ERROR, "traced", nullptr, false, false);
    pelmbaseutil::ShutdownDebugMgr();
    return 0;
}

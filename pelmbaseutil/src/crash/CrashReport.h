// The crash report (DebugMgrOptions::crashReport): handlers for SIGSEGV,
// SIGBUS, SIGILL, SIGFPE and SIGABRT that, with async-signal-safe calls only,
// write the batches still in memory, one error line naming the signal, the
// faulting address and the thread, and a backtrace, then hand the signal to
// the handler the host had installed before, or to the default action.
//
// The handlers run on an alternate stack of the first thread that called
// InitDebugMgr with the report on, its own when it had one already (a stack
// overflow there is reported too);
// other threads have none, so their crashes are handled on their own stack,
// and a stack overflow in them ends the process without a report. A second
// crash while a report is written (in the handler or in another thread) ends
// the process at once by its default action.
#ifndef PELMBASEUTIL_CRASHREPORT_H
#define PELMBASEUTIL_CRASHREPORT_H

#include "pelmbaseutil/DebugMgrOptions.h"

namespace pelmbaseutil
{

class TraceSession;

// Installs the handlers for session, which must outlive RemoveCrashReport.
// False when they cannot be (no memory for the alternate stack, or a
// sigaction that fails): the session goes on without them.
bool InstallCrashReport(TraceSession &session, const LineOptions &line);

// Gives the host's handlers back where ours is still in force, and leaves
// one the host installed over ours; nothing when none are installed. Ours,
// reached after this through a host's handler that hands on to it, writes
// no report and hands the signal on to the handler saved at install. The
// alternate stack stays for the life of the process: a shut-down from another
// thread could not take it off the thread it was given to.
void RemoveCrashReport();

} // namespace pelmbaseutil

#endif

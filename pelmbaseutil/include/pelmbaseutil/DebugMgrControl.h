// Start-up, shut-down and control of the trace manager. The six members that
// the debug kit calls are declared in debugmgr/PelmDebugMgr.h; this header is
// for the host program that owns the manager's life. The options are in
// DebugMgrOptions.h, the statistics in DebugMgrStats.h (both included here).
// docs/trace-manager.md is the manual: lines and their formats, context
// fields and thread ids (TraceFields.h), the journal, syslog, destinations,
// durability, results and losses, open files, rotation, levels, settings
// without code, threads and processes.
#ifndef PELMBASEUTIL_DEBUGMGRCONTROL_H
#define PELMBASEUTIL_DEBUGMGRCONTROL_H

#include "debugmgr/PelmDebugMgr.h"
#include "pelmbaseutil/DebugMgrOptions.h"
#include "pelmbaseutil/DebugMgrStats.h"

#include <string>

namespace pelmbaseutil
{

// Initialises the manager with options. Returns true when this call
// initialised it; false when it was already initialised (nothing changes,
// nothing is said), or when it refuses to start: an option is out of range,
// or the destination file or its folder cannot be opened (it stays not
// initialised). A refusal is said once on standard error, in the manager's
// format, naming the option, its value and the reason, the system's error
// where there is one:
//     ... [warning] [pelmbaseutil] cannot start: destinationFile
//     "/srv/missing/billing.log": cannot open the folder /srv/missing: No
//     such file or directory
// (one line, at most 1 KiB), and GetDebugMgrStats().startError keeps the
// reason (the text after "cannot start: ") until the next start. The option
// is named as its caller gave it: set in code, by its member path as
// DebugMgrOptions.h writes it ("file.maxFiles 1001: must be from 0 to
// 1000", "syslog.tlsCertFile"); given by the variable that the last
// LoadDebugMgrOptionsFromEnvironment before this start read, and still
// holding its value, by the variable ("NORV_TRACE_DESTINATION"); given by a
// line of the settings file, by the file, the line's number and its key
// ("\"/etc/billing/trace.conf\" line 3, destination").
PELM_DEBUGMGR_API bool InitDebugMgr(const DebugMgrOptions &options = DebugMgrOptions());

// Sets the least severe level still written for the sub-modules whose
// registration key matches pattern (see TraceLevelPattern; "*" sets the
// global minimum). It applies to every trace that begins after it returns,
// on any thread; traces take no lock for their level and never wait for a
// change. While no pattern is set, a trace's level costs it one load; while
// some are, a sender without one costs a mix of a few bytes of its name, and
// one with a pattern (or that shares the mix's group with one) a lock-free
// lookup as well. Levels belong to the running session: false, changing
// nothing, when the manager is not initialised or pattern is empty. Levels
// outside the known range count as the nearest known one.
PELM_DEBUGMGR_API bool SetTraceLevel(const std::string &pattern, PelmLogLevel level);

// The level in force for a registration key ("Billing_Invoices"), or for the
// pattern "*", the global minimum. PELM_LOG_INFO, the default, when the
// manager is not initialised.
PELM_DEBUGMGR_API PelmLogLevel GetTraceLevel(const std::string &key);

// Writes out every buffered line (with batchBytes: otherwise there are none),
// then waits until the syslog target has taken what is queued for it, at
// most 2 s (its shut-down bound) or until a shut-down begins; what it has not
// taken by then stays queued (DestinationStats::linesQueued). Flushes on
// several threads wait side by side; statistics and level changes never wait
// for them.
PELM_DEBUGMGR_API void FlushDebugMgr();

// Opens every open file again by its name, for log rotation by renaming
// (logrotate's "create"): for each, the file now at its name is opened (and
// created) first, and the old one is kept when that fails. Buffered lines go
// to the old file. Then reads the levels and rate limits of
// DebugMgrOptions::settingsFile again. Harmless when not initialised.
PELM_DEBUGMGR_API void ReopenDebugMgr();

// Asks for ReopenDebugMgr() on the next trace, which reopens the files and
// reads the settings file's levels before it is written. Async-signal-safe:
// it only sets a flag, so a host can call it from its SIGHUP handler.
PELM_DEBUGMGR_API void RequestReopenDebugMgr();

// Flushes and closes every destination and makes IsInit false, once the
// traces still running have finished; the manager can be initialised again.
// The levels end with the session: the next InitDebugMgr sets them from its
// options. Harmless when not initialised. Registrations are kept for the
// life of the process: each distinct key costs about 80 bytes plus its
// length, for good, and as much again for each of its first 16 '_' (one
// sender it may have).
PELM_DEBUGMGR_API void ShutdownDebugMgr();

// The counts of the running session. After ShutdownDebugMgr, until the next
// InitDebugMgr, the final counts of the session it ended (initialised false),
// the traces its syslog target could not send included; empty before the
// first start. After a refused start, startError says why. Never waits for
// the syslog queue that a flush waits for; it reads each file's counts under
// that file's lock, so it waits while a write of that file is under way.
PELM_DEBUGMGR_API DebugMgrStats GetDebugMgrStats();

} // namespace pelmbaseutil

#endif

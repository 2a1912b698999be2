// Start-up and shut-down of the stand-in trace manager. The six members that
// the debug kit calls are declared in debugmgr/PelmDebugMgr.h; this header is
// for the host program that owns the manager's life.
//
// What the stand-in writes. Each trace is one line:
//     2026-12-22 15:04:05.123 [info] [ModA SubB] the text
// local time to the millisecond, the level ("error", "warning" or "info"), the
// sender (Trace's first argument) and the text as given, less one trailing
// line feed; a null text is empty. Trace writes to the default destination,
// AppTrace to "<file module>.log" in the file-module folder, opened (for
// appending) on its first use and kept open until shut-down.
//
// A file module name is refused unless it is a plain file name: 1 to 128
// bytes, not starting with '.', without '/', '\' or control characters. Its
// trace then goes to the default destination with the name quoted in front,
//     ... [info] [ModA SubB] [file module rejected: "../x"] the text
// and AppTrace returns false. The quoted name (at most its first 128 bytes,
// then "...") has every byte outside printable ASCII and every '\' and '"'
// written as \xNN. A file that cannot be opened
// sends its traces the same way, marked [file module unavailable: "<name>"],
// after one warning line per file module and session:
//     ... [warning] [pelmbaseutil] cannot open file module "<name>": "<reason>";
//     its traces go to the default destination until shutdown
// (one line). Levels outside the known range count as the nearest known one.
//
// A file module whose file is the default destination's file writes through
// the default destination, so that their lines never tear each other.
//
// Every function here and every member of PelmDebugMgr may be called from any
// thread at any time, also while another thread starts or shuts down the
// manager; Trace and AppTrace calls that begin after a shut-down return false.
// A shut-down waits for the traces still running, so a trace blocked on its
// destination (a full pipe) holds it up; never shut down from a signal handler.
#ifndef PELMBASEUTIL_DEBUGMGRCONTROL_H
#define PELMBASEUTIL_DEBUGMGRCONTROL_H

#include "debugmgr/PelmDebugMgr.h"

#include <string>

namespace pelmbaseutil
{

// Where Trace writes its lines.
enum class TraceDestination
{
    StandardError,
    StandardOutput,
    Discard,
    File
};

struct DebugMgrOptions
{
    TraceDestination destination = TraceDestination::StandardError;
    // The file Trace appends to, when destination is File. Its folder must
    // exist.
    std::string destinationFile;
    // The folder where AppTrace writes "<file module>.log". It must exist: it
    // is not created. Empty means the current folder.
    std::string fileModuleFolder = ".";
    // The least severe level still written. Less severe traces are dropped,
    // and Trace and AppTrace return true for them, except that AppTrace still
    // returns false for a refused file module name. The warning about a file
    // that cannot be opened is a warning-level line like any other.
    PelmLogLevel minimumLevel = PELM_LOG_INFO;
};

// Initialises the manager with options. Returns true when this call
// initialised it; false when it was already initialised (nothing changes) or
// when the destination file cannot be opened (it stays not initialised).
PELM_DEBUGMGR_API bool InitDebugMgr(const DebugMgrOptions &options = DebugMgrOptions());

// Writes out every buffered line. Error lines are written out at once anyway;
// others may wait in a buffer until this call or shut-down.
PELM_DEBUGMGR_API void FlushDebugMgr();

// Flushes and closes every destination and makes IsInit false, once the
// traces still running have finished; the manager can be initialised again.
// Harmless when not initialised. Registrations are kept for the life of the
// process.
PELM_DEBUGMGR_API void ShutdownDebugMgr();

} // namespace pelmbaseutil

#endif

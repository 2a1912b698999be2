// Start-up and shut-down of the stand-in trace manager. The six members that
// the debug kit calls are declared in debugmgr/PelmDebugMgr.h; this header is
// for the host program that owns the manager's life.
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
    // The file Trace appends to, when destination is File.
    std::string destinationFile;
    // The folder where AppTrace writes "<file module>.log".
    std::string fileModuleFolder = ".";
    // The least severe level still written; less severe traces are dropped.
    PelmLogLevel minimumLevel = PELM_LOG_INFO;
};

// Initialises the manager with options. Returns true when this call
// initialised it; false when it was already initialised (nothing changes) or
// when the destination file cannot be opened (it stays not initialised).
PELM_DEBUGMGR_API bool InitDebugMgr(const DebugMgrOptions &options = DebugMgrOptions());

// Writes out every buffered line.
PELM_DEBUGMGR_API void FlushDebugMgr();

// Flushes and closes every destination and makes IsInit false; the manager
// can be initialised again. Harmless when not initialised. Registrations are
// kept for the life of the process.
PELM_DEBUGMGR_API void ShutdownDebugMgr();

} // namespace pelmbaseutil

#endif

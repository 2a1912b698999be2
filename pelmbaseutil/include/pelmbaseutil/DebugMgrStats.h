// What the trace manager has written and lost, per destination, and why it
// last refused to start.
#ifndef PELMBASEUTIL_DEBUGMGRSTATS_H
#define PELMBASEUTIL_DEBUGMGRSTATS_H

#include <cstdint>
#include <string>
#include <vector>

namespace pelmbaseutil
{

// The counts of one destination since start-up.
struct DestinationStats
{
    // "standard error", "standard output", the file's path, or
    // "syslog <target>": there, linesWritten counts the messages sent (loss
    // notices included) and linesLost the traces dropped or left unsent; or
    // "journal": the entries the journal's socket took (loss notices
    // included), and the traces it did not take.
    std::string destination;
    std::uint64_t linesWritten = 0;
    // Lines that did not reach it: failed writes, and a file module's lines
    // that went to the default destination because its file could not be
    // opened.
    std::uint64_t linesLost = 0;
    // What failed last; empty when nothing has.
    std::string lastError;
    // The syslog target's traces that wait to be sent (0 for the others).
    std::uint64_t linesQueued = 0;
    // Traces a rate limit held back from it (DebugMgrOptions::rateLimit),
    // told or not yet.
    std::uint64_t linesHeldBack = 0;
};

struct DebugMgrStats
{
    bool initialised = false;
    // The default destination first (none when it is Discard), then the
    // syslog target or the journal when file modules travel there, then one
    // per file.
    std::vector<DestinationStats> destinations;
    // AppTrace calls whose file module name was refused.
    std::uint64_t refusedNames = 0;
    // Why the last InitDebugMgr that found the manager not running refused
    // to start, as its warning said it (see InitDebugMgr); empty after a start.
    std::string startError;
};

} // namespace pelmbaseutil

#endif

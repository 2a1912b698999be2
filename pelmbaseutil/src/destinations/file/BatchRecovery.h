// Appends to their log files the lines that processes which died left in
// their mapped batch buffers (MappedBatchFile) in a folder: in order, exactly
// once, after one line that tells whose they were, then removes the buffer
// file once the log is durable (fdatasync). Each buffer is claimed before it
// is read (LeftBatchBuffer), so two recoveries at once append it once between
// them. A buffer whose lock another open holds (its owner lives, another
// recovery has it) is left, never waited for; one that is a symbolic link,
// not a regular file, another user's, or has more than one link is refused
// and told, and left as it was, and so is a log that is one of those. When
// the append fails (a full disk), the buffer file stays for the next
// recovery.
#ifndef PELMBASEUTIL_BATCHRECOVERY_H
#define PELMBASEUTIL_BATCHRECOVERY_H

#include "destinations/file/LogFolder.h"
#include "format/TraceLineFormat.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pelmbaseutil
{

struct RecoveryEvent
{
    // False: a buffer refused or a log that could not be written.
    bool recovered = false;
    std::uint64_t lines = 0;
    // One sentence, for the host or the operator.
    std::string text;
};

// The buffer files a recovery did not finish, by name.
struct BuffersLeft
{
    // Not reached before the recovery was told to stop.
    std::vector<std::string> notReached;
    // Whose lock another open held.
    std::vector<std::string> held;
};

struct RecoverySettings
{
    // Of a log file the recovery creates.
    mode_t mode = 0640;
    // Of the note before each recovered run.
    LineStyle style;
};

// Recovers the buffer files among names in folder (other names are passed
// over), in the order of their names. stop, asked before each buffer after
// the first, ends the recovery early; tell hears each buffer recovered with
// lines, refused or not appended.
BuffersLeft RecoverBatches(const LogFolder &folder, std::vector<std::string> names,
                           const RecoverySettings &settings, const std::function<bool()> &stop,
                           const std::function<void(RecoveryEvent)> &tell);

} // namespace pelmbaseutil

#endif

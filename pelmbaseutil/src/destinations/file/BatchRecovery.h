// Appends to their log files the lines that processes which died left in
// their mapped batch buffers (MappedBatchFile) in a folder: in order, exactly
// once, after one line that tells whose they were, then removes the buffer
// file. A buffer whose owner lives (its lock is held) is left alone; one that
// is a symbolic link, not a regular file, or another user's is refused and
// told. When the append fails (a full disk), the buffer file stays for the
// next recovery.
#ifndef PELMBASEUTIL_BATCHRECOVERY_H
#define PELMBASEUTIL_BATCHRECOVERY_H

#include "destinations/file/LogFolder.h"
#include "format/TraceLineFormat.h"

#include <sys/types.h>

#include <cstdint>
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

// mode: of a log file the recovery creates; style: of the note before each
// recovered run.
std::vector<RecoveryEvent> RecoverBatches(const LogFolder &folder, mode_t mode,
                                          const LineStyle &style);

} // namespace pelmbaseutil

#endif

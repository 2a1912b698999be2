/*
 * Formats one of the manager's own warnings as a trace line and writes it straight to standard
 * error, without a session or logger.
 */
#include "OwnWarning.h"

#include "Clock.h"
#include "TimeStamp.h"
#include "TraceLineFormat.h"
#include "WriteAll.h"

#include <unistd.h>

namespace pelmbaseutil
{

void WarnOnStandardError(const std::string &text)
{
    std::string line;
    AppendTraceLine(line, TimeStampOf(WallClockNow()), PELM_LOG_WARNING, kManagerSender, {}, text);
    // A failed write is dropped.
    int ignored = 0;
    WriteAll(STDERR_FILENO, line.data(), line.size(), ignored);
}

} // namespace pelmbaseutil

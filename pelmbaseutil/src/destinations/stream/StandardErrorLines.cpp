#include "destinations/stream/StandardErrorLines.h"

#include "base/Clock.h"
#include "base/FileSizeLimit.h"
#include "base/WriteAll.h"
#include "destinations/stream/JournalStream.h"
#include "format/OwnLineText.h"

#include <unistd.h>

namespace pelmbaseutil
{

void WriteToStandardError(const LineStyle &style, const timespec &time, const TraceLineParts &parts)
{
    std::string line;
    AppendTraceLine(line, style, time, parts);
    // Past the file size limit the line would be cut and SIGXFSZ raised.
    if (!WriteFitsNow(STDERR_FILENO, line.size()))
    {
        return;
    }
    int ignored = 0;
    WriteAll(STDERR_FILENO, line.data(), line.size(), ignored, BrokenPipeRiskOf(STDERR_FILENO));
}

void WarnOnStandardError(const std::string &text)
{
    // Written before any options apply.
    LineStyle style;
    // Checked anew on each call, so the prefix follows descriptor 2 if it is redirected meanwhile.
    style.levelPrefix = StandardErrorIsJournal();
    WarnOnStandardError(style, text);
}

void WarnOnStandardError(const LineStyle &style, const std::string &text)
{
    // Every warning goes through here: the one place that bounds them.
    const std::string bounded = OwnLineText(text);
    WriteToStandardError(
        style, WallClockNow(),
        TraceLineParts{PELM_LOG_WARNING, kManagerSender, bounded, {}, Redirect::None});
}

} // namespace pelmbaseutil

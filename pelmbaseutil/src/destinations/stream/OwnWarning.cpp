/*
 * Formats a warning as one trace line and writes it to descriptor 2, ignoring a failed write.
 * WarningsOfOneRead sits on top and limits how many come from one source.
 */
#include "destinations/stream/OwnWarning.h"

#include "base/Clock.h"
#include "destinations/stream/JournalStream.h"
#include "format/TraceLineFormat.h"
#include "base/WriteAll.h"

#include <unistd.h>

namespace pelmbaseutil
{

void WarnOnStandardError(const std::string &text)
{
    // Written before any options apply: today's text line, with the journal's
    // level prefix when standard error is the journal.
    LineStyle style;
    style.levelPrefix = StandardErrorIsJournal();
    WarnOnStandardError(style, text);
}

void WarnOnStandardError(const LineStyle &style, const std::string &text)
{
    std::string line;
    AppendTraceLine(line, style, WallClockNow(),
                    TraceLineParts{PELM_LOG_WARNING, kManagerSender, text, {}, Redirect::None});
    int ignored = 0;
    WriteAll(STDERR_FILENO, line.data(), line.size(), ignored, BrokenPipeRiskOf(STDERR_FILENO));
}

WarningsOfOneRead::~WarningsOfOneRead()
{
    // After 8 warnings this reports 3; after exactly 5 it writes nothing.
    if (count_ > kWritten)
    {
        WarnOnStandardError(std::to_string(count_ - kWritten) + " more warnings about " + source_ +
                            " not written");
    }
}

void WarningsOfOneRead::Warn(const std::string &text)
{
    // Counting comes before the test, so the fifth warning is still written and later ones still
    // show in Count().
    if (++count_ <= kWritten)
    {
        WarnOnStandardError(text);
    }
}

} // namespace pelmbaseutil

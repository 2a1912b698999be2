// The manager's own lines on standard error: its warnings before a session
// has options (a settings file it cannot read), and those a session writes
// there (a default destination that fails, one that discards).
#ifndef PELMBASEUTIL_STANDARDERRORLINES_H
#define PELMBASEUTIL_STANDARDERRORLINES_H

#include "format/TraceLineFormat.h"

#include <ctime>
#include <string>

namespace pelmbaseutil
{

// One line in style, written whole so that a reader that has gone raises no
// SIGPIPE, and not at all when it would take a regular file past the file
// size limit; a failure is not reported, there is nowhere left to say it.
void WriteToStandardError(const LineStyle &style, const timespec &time,
                          const TraceLineParts &parts);

// A warning of the manager, now: today's text line, with the journal's level
// prefix when standard error is the journal, its text cut to keep the line
// within kMaxOwnLineBytes (format/OwnLineText.h).
void WarnOnStandardError(const std::string &text);

void WarnOnStandardError(const LineStyle &style, const std::string &text);

} // namespace pelmbaseutil

#endif

// The manager's warnings about its settings, which come before a destination
// is open or concern none: one trace line each on standard error.
#ifndef PELMBASEUTIL_OWNWARNING_H
#define PELMBASEUTIL_OWNWARNING_H

#include "TraceLineFormat.h"

#include <string>

namespace pelmbaseutil
{

// Writes "<time> [warning] [pelmbaseutil] <text>" to standard error.
void WarnOnStandardError(const std::string &text);

// The same in style: in a session's format.
void WarnOnStandardError(const LineStyle &style, const std::string &text);

} // namespace pelmbaseutil

#endif

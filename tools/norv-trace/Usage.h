// What norv-trace --help prints.
#ifndef NORV_TRACE_USAGE_H
#define NORV_TRACE_USAGE_H

#include <string>

namespace norv::trace
{

// The options, then the trace manager's settings as it lists them, so that
// the list cannot fall behind the settings it reads.
std::string UsageText();

} // namespace norv::trace

#endif

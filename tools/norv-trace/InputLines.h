// The lines of standard input, each one trace.
#ifndef NORV_TRACE_INPUTLINES_H
#define NORV_TRACE_INPUTLINES_H

#include <cstddef>
#include <functional>
#include <string>

namespace norv::trace
{

// Longer lines are sent in pieces of this many bytes, so that memory stays
// bounded whatever comes in.
inline constexpr std::size_t kMaxLineBytes = 64 * 1024;

// Calls send(line) for each line read from fd until its end, without the line
// feed; a last line without one is sent too. A zero byte, which the trace
// manager's interface cannot carry, is sent as the four characters \x00.
// False, with the reason in error, when reading fails.
bool ForEachLine(int fd, const std::function<void(const std::string &)> &send, std::string &error);

} // namespace norv::trace

#endif

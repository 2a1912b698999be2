// Whether an append that a death interrupted (an owner's flush of its batch,
// or a recovery) had put a buffer's lines into the log already: so that the
// next recovery appends each line once.
#ifndef PELMBASEUTIL_APPENDEDBEFORE_H
#define PELMBASEUTIL_APPENDEDBEFORE_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pelmbaseutil
{

// How many of the first bytes of lines (whole lines) the log open as fd for
// reading holds from an append that began when it had from bytes. The lines
// may start a little after from (a recovery's note, lines other processes
// wrote in between) and be followed by other writers' lines. All of them when
// they are there whole; when a death cut the append short, the part that ends
// the log, or, when others wrote after it, the whole lines of that part.
std::size_t AlreadyAppended(int fd, std::uint64_t from, std::string_view lines);

} // namespace pelmbaseutil

#endif

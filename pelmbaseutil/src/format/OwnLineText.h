// The bound on the lines the manager writes about itself (its warnings,
// refusals, loss notes and notices): at most kMaxOwnLineBytes each, whatever
// they quote, in every line format and on the journal's stream.
#ifndef PELMBASEUTIL_OWNLINETEXT_H
#define PELMBASEUTIL_OWNLINETEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmbaseutil
{

inline constexpr std::size_t kMaxOwnLineBytes = 1024;

// The most that a line adds around its text, in any format: the journal's
// level prefix, the longest time stamp, "[recent]", the level, the longest
// thread id, the sender and JSON's member names; a file module's name, which
// JSON lines show, comes on top.
inline constexpr std::size_t kOwnLineFrameBytes = 160;

// What the mark of a cut text, "...", takes.
inline constexpr std::size_t kCutMarkBytes = 3;

// The most bytes text takes in a line, escaped as text lines or as JSON
// lines escape it, whichever takes more, a line feed with its continuation
// and journal prefix.
std::size_t LineBytesOf(std::string_view text);

// text, or, when LineBytesOf(text) is more than lineBytes, its longest start
// that takes at most lineBytes less kCutMarkBytes, then "...". The cut comes
// after a whole character: never inside a UTF-8 sequence nor inside an
// escape \xNN that text holds (format/QuotedForLine.h writes them).
std::string CutToLineBytes(std::string_view text, std::size_t lineBytes);

// The text of one of the manager's own lines, cut (CutToLineBytes) to what
// kMaxOwnLineBytes leaves after the frame and, for a line in a file module's
// file, the module's name.
std::string OwnLineText(std::string_view text, std::string_view fileModule = {});

} // namespace pelmbaseutil

#endif

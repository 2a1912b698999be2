// Reading back the lines the manager wrote: "<time> [<level>] [<sender>] <text>".
// A line's time must have its shape but is not kept: it differs from run to
// run, so lines compare by level, sender and text.
#ifndef NORV_TESTS_TRACELINES_H
#define NORV_TESTS_TRACELINES_H

#include "debugmgr/PelmDebugMgr.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace norv::testing
{

struct TraceLine
{
    std::string level;
    std::string sender;
    std::string text;

    bool operator==(const TraceLine &other) const
    {
        return level == other.level && sender == other.sender && text == other.text;
    }
};

std::ostream &operator<<(std::ostream &out, const TraceLine &line);

// What a line shows of a trace: the name of its level, and its text without
// the one trailing line feed that the manager drops.
const char *LevelName(PelmLogLevel level);
std::string WrittenText(std::string text);

// Null unless line is one whole trace line: a "YYYY-MM-DD HH:MM:SS.mmm" time,
// a level name in brackets and a sender without ']' in brackets.
std::optional<TraceLine> ParseTraceLine(std::string_view line);

// The lines of a file (or of captured output), without their line feeds; a
// last line without a line feed is kept too. No file gives no lines.
std::vector<std::string> ReadLines(const std::filesystem::path &file);
std::vector<std::string> SplitLines(std::string_view content);

// The lines parsed, in order; records a test failure for every line that is
// neither a whole trace line nor one that continues the text of the trace
// above it (four blanks, then the text after a line feed in it).
std::vector<TraceLine> ReadTraceLines(const std::filesystem::path &file);
std::vector<TraceLine> ParseTraceLines(const std::vector<std::string> &lines);
// The texts of ReadTraceLines(file), in order.
std::vector<std::string> TextsOf(const std::filesystem::path &file);

} // namespace norv::testing

#endif

// Reading back the lines the manager wrote: "<time> [<level>] [<sender>] <text>".
#ifndef PELMBASEUTIL_TESTS_TRACELINES_H
#define PELMBASEUTIL_TESTS_TRACELINES_H

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmbaseutil::tests
{

struct TraceLine
{
    std::string time;
    std::string level;
    std::string sender;
    std::string text;
};

// Null unless line is one whole trace line: a "YYYY-MM-DD HH:MM:SS.mmm" time,
// a level name in brackets and a sender without ']' in brackets.
std::optional<TraceLine> ParseTraceLine(std::string_view line);

// The lines of a file (or of captured output), without their line feeds; a
// last line without a line feed is kept too. No file gives no lines.
std::vector<std::string> ReadLines(const std::filesystem::path &file);
std::vector<std::string> SplitLines(std::string_view content);

// The file's lines parsed; records a test failure for every line that is not
// a whole trace line.
std::vector<TraceLine> ReadTraceLines(const std::filesystem::path &file);
std::vector<TraceLine> ParseTraceLines(const std::vector<std::string> &lines);

} // namespace pelmbaseutil::tests

#endif

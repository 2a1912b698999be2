// Reading back what the manager wrote. Each line holds a time, "[<level>]",
// "[<sender>]" and the text; only the part from the level on is looked at, so
// the tests do not depend on how the time is written.
#ifndef NORV_TESTS_INTEGRATION_WRITTENLINES_H
#define NORV_TESTS_INTEGRATION_WRITTENLINES_H

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace norv::testing
{

struct WrittenLine
{
    std::string level;
    std::string sender;
    std::string text;

    bool operator==(const WrittenLine &other) const
    {
        return level == other.level && sender == other.sender && text == other.text;
    }
};

std::ostream &operator<<(std::ostream &out, const WrittenLine &line);

// Empty unless the line holds "[<level>] [<sender>] " somewhere.
std::optional<WrittenLine> ParseWrittenLine(std::string_view line);

// The trace lines of a file, in order; a test failure for every line that is
// not one. A missing file has none.
std::vector<WrittenLine> ReadWrittenLines(const std::filesystem::path &file);

} // namespace norv::testing

#endif

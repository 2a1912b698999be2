/*
 * Turns a trace file into level, sender and text triples that tests can compare, and prints them
 * readably when a comparison fails. The reader splits each physical line through the parser and
 * reports one it rejects as a test failure.
 */
#include "WrittenLines.h"

#include <gtest/gtest.h>

#include <fstream>

namespace norv::testing
{

std::ostream &operator<<(std::ostream &out, const WrittenLine &line)
{
    return out << '[' << line.level << "] [" << line.sender << "] "
               << ::testing::PrintToString(line.text);
}

std::optional<WrittenLine> ParseWrittenLine(std::string_view line)
{
    // The level's closing bracket is the first one followed by " [".
    const std::size_t levelEnd = line.find("] [");
    if (levelEnd == std::string_view::npos)
    {
        return std::nullopt;
    }
    // For "t [info] [A B] hi", levelEnd is 7, the search backwards finds the bracket at 2, and the
    // sender runs from 10 up to 13, leaving "hi" from 15.
    const std::size_t levelStart = line.rfind('[', levelEnd);
    const std::size_t senderStart = levelEnd + 3;
    const std::size_t senderEnd = line.find("] ", senderStart);
    if (levelStart == std::string_view::npos || senderEnd == std::string_view::npos)
    {
        return std::nullopt;
    }
    return WrittenLine{std::string(line.substr(levelStart + 1, levelEnd - levelStart - 1)),
                       std::string(line.substr(senderStart, senderEnd - senderStart)),
                       std::string(line.substr(senderEnd + 2))};
}

std::vector<WrittenLine> ReadWrittenLines(const std::filesystem::path &file)
{
    std::vector<WrittenLine> lines;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line))
    {
        if (std::optional<WrittenLine> parsed = ParseWrittenLine(line))
        {
            lines.push_back(std::move(*parsed));
        }
        else
        {
            // This failure does not end the test, so the remaining lines are still read.
            ADD_FAILURE() << "not a trace line in " << file << ": "
                          << ::testing::PrintToString(line);
        }
    }
    return lines;
}

} // namespace norv::testing

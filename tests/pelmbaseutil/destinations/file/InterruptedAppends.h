// For the tests of an append to a log that a death interrupts (a recovery's,
// or an owner's write of its batch): what else happens to the log meanwhile,
// and the lines they expect there in the end.
#ifndef NORV_TESTS_INTERRUPTEDAPPENDS_H
#define NORV_TESTS_INTERRUPTEDAPPENDS_H

#include "TraceLines.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace norv::testing
{

using LogChange = void (*)(const std::filesystem::path &log);

inline void Unchanged(const std::filesystem::path &) {}

// Where the log's last line starts.
inline std::size_t StartOfTheLastLine(const std::filesystem::path &log)
{
    std::ifstream in(log, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    return content.rfind('\n', content.size() - 2) + 1;
}

// As a fatal signal in the middle of the append leaves it: the last line
// gone and the one before it cut.
inline void CutInsideTheSecondLine(const std::filesystem::path &log)
{
    std::filesystem::resize_file(log, StartOfTheLastLine(log) - 3);
}

// As an append that stopped at a line end leaves it: the last line gone.
inline void CutAfterTheSecondLine(const std::filesystem::path &log)
{
    std::filesystem::resize_file(log, StartOfTheLastLine(log));
}

inline void AnotherProcessWrites(const std::filesystem::path &log)
{
    std::ofstream(log, std::ios::app) << "2026-01-01 00:00:00.000 [info] [Other] other\n";
}

// Lines with these texts, in order; "note N" stands for a recovery's note of N
// lines.
inline std::vector<::testing::Matcher<TraceLine>>
LinesWithTexts(const std::vector<std::string> &texts)
{
    std::vector<::testing::Matcher<TraceLine>> lines;
    for (const std::string &text : texts)
    {
        if (text.rfind("note ", 0) == 0)
        {
            lines.emplace_back(
                ::testing::Field(&TraceLine::text,
                                 ::testing::HasSubstr("the " + text.substr(5) +
                                                      " lines below were recovered from process")));
        }
        else
        {
            lines.emplace_back(::testing::Field(&TraceLine::text, text));
        }
    }
    return lines;
}

} // namespace norv::testing

#endif

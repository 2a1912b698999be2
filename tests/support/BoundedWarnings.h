// What the manager may write on standard error about settings that a hostile
// or careless source gave: trace lines only, at most the five warnings of one
// read and the line that counts the rest, each line short, no raw control
// byte, and none of what must stay unsaid.
#ifndef NORV_TESTS_BOUNDEDWARNINGS_H
#define NORV_TESTS_BOUNDEDWARNINGS_H

#include "TraceLines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace norv::testing
{

struct WarningsExpected
{
    // Each in some warning's text.
    std::vector<std::string> shown;
    // None anywhere in what was written.
    std::vector<std::string> hidden;
};

inline void ExpectBoundedWarnings(const std::string &written, const WarningsExpected &expected)
{
    constexpr std::size_t MaxLines = 6;
    constexpr std::size_t MaxLineBytes = 1024;
    const std::vector<std::string> lines = SplitLines(written);
    EXPECT_LE(lines.size(), MaxLines) << written.substr(0, 4096);
    for (const std::string &line : lines)
    {
        EXPECT_LE(line.size(), MaxLineBytes) << line.substr(0, 256);
        EXPECT_TRUE(std::none_of(line.begin(), line.end(),
                                 [](char c) { return (c >= 0 && c < 0x20) || c == 0x7f; }))
            << line.substr(0, 256);
    }
    std::string texts;
    for (const TraceLine &line : ParseTraceLines(lines))
    {
        EXPECT_EQ(line.level, "warning");
        EXPECT_EQ(line.sender, "pelmbaseutil");
        texts.append(line.text).append("\n");
    }
    for (const std::string &shown : expected.shown)
    {
        EXPECT_THAT(texts, ::testing::HasSubstr(shown));
    }
    for (const std::string &hidden : expected.hidden)
    {
        EXPECT_THAT(written, ::testing::Not(::testing::HasSubstr(hidden)));
    }
}

} // namespace norv::testing

#endif

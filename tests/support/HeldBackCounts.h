// What the rate limits let through of one sender and what their notices told
// of it, read back from the lines written: each of the sender's traces is
// either written or told, so the two add up to all it sent.
#ifndef NORV_TESTS_HELDBACKCOUNTS_H
#define NORV_TESTS_HELDBACKCOUNTS_H

#include "TraceLines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

namespace norv::testing
{

struct HeldBackCounts
{
    std::uint64_t passed = 0;
    std::uint64_t told = 0;
};

// Of lines, the traces of sender (a name without a character that a regular
// expression treats apart) and the notices of its limit of interval ("1h");
// any other line is a test failure.
inline HeldBackCounts CountHeldBack(const std::vector<TraceLine> &lines, const std::string &sender,
                                    const std::string &interval)
{
    HeldBackCounts counts;
    const std::regex notice("rate limit: held back ([0-9]+) traces? of \"" + sender + "\" in " +
                            interval);
    for (const TraceLine &line : lines)
    {
        std::smatch count;
        if (line.sender == sender)
        {
            ++counts.passed;
        }
        else if (std::regex_match(line.text, count, notice))
        {
            counts.told += std::stoull(count[1].str());
        }
        else
        {
            ADD_FAILURE() << "unexpected line " << line;
        }
    }
    return counts;
}

} // namespace norv::testing

#endif

// Patterns of sub-module registration keys ("<module>_<sub-module>") that a
// level is set for: an exact key, or a key with '*' wildcards, each of which
// matches any run of bytes, the empty run and '_' included ("Billing_*").
//
// When several patterns match a key, the most specific wins: the one with
// more bytes that are not '*'; among those with as many, the one with fewer
// '*'; among those equal in both, the one set last. An exact key therefore
// beats every wildcard pattern that matches it, and "*", which matches every
// key with no byte of its own, loses to every other pattern: it is the global
// minimum.
#ifndef PELMBASEUTIL_LEVELPATTERN_H
#define PELMBASEUTIL_LEVELPATTERN_H

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmbaseutil
{

// The pattern that applies to every key: the global minimum.
inline constexpr std::string_view kEveryKey = "*";

// The pattern with each run of '*' made one: "a**b" and "a*b" match the same
// keys and are one pattern.
std::string NormalisedPattern(std::string_view pattern);

// True when pattern matches the whole of key.
bool PatternMatches(std::string_view pattern, std::string_view key);

struct PatternSpecificity
{
    std::size_t literalBytes = 0;
    std::size_t wildcards = 0;

    // True when a pattern of this specificity beats one of other's, before
    // the order in which they were set is asked.
    bool MoreSpecificThan(const PatternSpecificity &other) const
    {
        if (literalBytes != other.literalBytes)
        {
            return literalBytes > other.literalBytes;
        }
        return wildcards < other.wildcards;
    }
    bool operator==(const PatternSpecificity &other) const
    {
        return literalBytes == other.literalBytes && wildcards == other.wildcards;
    }
};

// The specificity of a normalised pattern.
PatternSpecificity SpecificityOf(std::string_view pattern);

} // namespace pelmbaseutil

#endif

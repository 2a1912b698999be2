#include "levels/LevelPattern.h"

namespace pelmbaseutil
{

std::string NormalisedPattern(std::string_view pattern)
{
    std::string normalised;
    normalised.reserve(pattern.size());
    for (const char c : pattern)
    {
        if (c != '*' || normalised.empty() || normalised.back() != '*')
        {
            normalised.push_back(c);
        }
    }
    return normalised;
}

bool PatternMatches(std::string_view pattern, std::string_view key)
{
    // Greedy, going back only to the last '*': each '*' first matches
    // nothing, and when the bytes after it stop matching, one byte more. The
    // earlier '*' never needs to give back what a later one could take, so
    // this takes at most pattern size times key size steps.
    std::size_t p = 0;
    std::size_t k = 0;
    std::size_t starAt = std::string_view::npos;
    std::size_t keyAtStar = 0;
    while (k < key.size())
    {
        if (p < pattern.size() && pattern[p] == '*')
        {
            starAt = p++;
            keyAtStar = k;
        }
        else if (p < pattern.size() && pattern[p] == key[k])
        {
            ++p;
            ++k;
        }
        else if (starAt != std::string_view::npos)
        {
            p = starAt + 1;
            k = ++keyAtStar;
        }
        else
        {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
    {
        ++p;
    }
    return p == pattern.size();
}

PatternSpecificity SpecificityOf(std::string_view pattern)
{
    PatternSpecificity specificity;
    for (const char c : pattern)
    {
        ++(c == '*' ? specificity.wildcards : specificity.literalBytes);
    }
    return specificity;
}

} // namespace pelmbaseutil

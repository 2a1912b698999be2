// Feeds arbitrary settings-file texts to the trace manager's settings reader, and
// arbitrary patterns and keys to its wildcard matcher. Aborts when a text
// leaves an option outside what its setting allows or gives more warnings
// than it has lines, or when the matcher and a plain recursive one disagree.
#include "config/SettingsText.h"
#include "levels/LevelPattern.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace norv::fuzzing
{
namespace
{

using pelmbaseutil::DebugMgrOptions;

[[noreturn]] void Fail(const std::string &what)
{
    std::fprintf(stderr, "settings fuzzer: %s\n", what.c_str());
    std::abort();
}

// Whether pattern matches the whole of key, '*' matching any run of bytes:
// the definition, tried every way.
bool MatchesByDefinition(std::string_view pattern, std::string_view key)
{
    if (pattern.empty())
    {
        return key.empty();
    }
    if (pattern.front() == '*')
    {
        for (std::size_t taken = 0; taken <= key.size(); ++taken)
        {
            if (MatchesByDefinition(pattern.substr(1), key.substr(taken)))
            {
                return true;
            }
        }
        return false;
    }
    return !key.empty() && key.front() == pattern.front() &&
           MatchesByDefinition(pattern.substr(1), key.substr(1));
}

void CheckSettingsText(const std::string &text)
{
    DebugMgrOptions options;
    std::size_t warnings = 0;
    pelmbaseutil::ApplySettingsText(text, "fuzzed.conf", options,
                                    [&warnings](const std::string &) { ++warnings; });
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    if (warnings > lines)
    {
        Fail("more warnings than lines");
    }
    if (options.file.mode > 0777 || options.file.maxOpenFiles == 0 ||
        options.file.maxFiles > 1000 || options.file.batchBytes > (std::size_t{64} << 20))
    {
        Fail("an option out of its setting's range");
    }
    for (const pelmbaseutil::TraceLevelPattern &pattern : options.levels.patterns)
    {
        if (pattern.pattern.empty() || pattern.level < PELM_LOG_ERROR ||
            pattern.level > PELM_LOG_INFO)
        {
            Fail("an empty pattern or a level out of range");
        }
    }
}

void CheckMatcher(FuzzedDataProvider &data)
{
    // Short, with few distinct bytes, so that stars and near misses abound.
    const std::string pattern = data.ConsumeRandomLengthString(12);
    const std::string key = data.ConsumeRandomLengthString(16);
    const std::string normalised = pelmbaseutil::NormalisedPattern(pattern);
    const bool matches = pelmbaseutil::PatternMatches(normalised, key);
    if (matches != MatchesByDefinition(pattern, key))
    {
        Fail("the matcher disagrees with the definition");
    }
}

} // namespace
} // namespace norv::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    FuzzedDataProvider data(bytes, size);
    norv::fuzzing::CheckMatcher(data);
    norv::fuzzing::CheckSettingsText(data.ConsumeRemainingBytesAsString());
    return 0;
}

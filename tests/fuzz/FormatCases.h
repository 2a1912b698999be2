// Fixed printf formats for the kit's printf-style RunLog forms, each with the
// full text it must produce from fuzzed string and number arguments, built by
// hand rather than by a formatter.
#ifndef NORV_TESTS_FORMATCASES_H
#define NORV_TESTS_FORMATCASES_H

#include <norv/DebugKit.h>

#include <cstddef>
#include <string>

namespace norv::fuzzing
{

struct FormatArguments
{
    // Passed as null-terminated strings: the formatter sees them up to their
    // first zero character.
    std::string first;
    std::string second;
    int number;
};

struct FormatCase
{
    // fileModule null: the form without a file module.
    void (*send)(CDebugKit &kit, const std::string *fileModule, char levelCode,
                 const FormatArguments &arguments);
    // The whole formatted text, before the kit cuts it.
    std::string (*fullText)(const FormatArguments &arguments);
};

extern const FormatCase FormatCases[];
extern const std::size_t FormatCaseCount;

} // namespace norv::fuzzing

#endif

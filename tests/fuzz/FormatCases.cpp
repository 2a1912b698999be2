/*
 * Pairs each printf call with a hand-built copy of its result, so a test can compare the two
 * without trusting a formatter twice. The macro makes a sender that picks the RunLog form by
 * whether a file module is given, and the small helpers imitate what each conversion does to its
 * argument. The expected texts are left at full length, and cutting them to the kit's limit is up
 * to the caller.
 */
#include "FormatCases.h"

#include <charconv>
#include <iterator>

namespace norv::fuzzing
{
namespace
{

// What "%s" reads from c_str(): "ab\0cd" gives "ab". Without a zero character find returns npos
// and the whole string is kept.
std::string Visible(const std::string &argument)
{
    return argument.substr(0, argument.find('\0'));
}

// A printf width is a minimum, so longer text passes through uncut: "42" at width 5 gets three
// spaces in front. The size test also keeps the unsigned subtraction from wrapping.
std::string PadLeft(const std::string &text, std::size_t width)
{
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// The same rule for the "-" flag, with the spaces behind the text.
std::string PadRight(const std::string &text, std::size_t width)
{
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

std::string Hex(unsigned value)
{
    // Eight digits hold any 32-bit value; -1 converted to unsigned gives "ffffffff". No terminator
    // is written, so the string must end at result.ptr.
    char digits[8];
    const std::to_chars_result result = std::to_chars(digits, digits + sizeof digits, value, 16);
    return std::string(digits, result.ptr);
}

// Mirrors the conversion "%c" applies to its int: 321 becomes 65, the letter A, and 256 becomes 0.
unsigned char CharacterOf(int number)
{
    return static_cast<unsigned char>(number & 0xff);
}

// Both printf-style forms with one literal format, so the compiler checks
// the arguments against it. The arguments name first, second and number.
#define NORV_SEND_FORMAT(format, ...)                                                              \
    [](CDebugKit &kit, const std::string *fileModule, char levelCode,                              \
       const FormatArguments &arguments)                                                           \
    {                                                                                              \
        [[maybe_unused]] const char *first = arguments.first.c_str();                              \
        [[maybe_unused]] const char *second = arguments.second.c_str();                            \
        [[maybe_unused]] const int number = arguments.number;                                      \
        if (fileModule != nullptr)                                                                 \
        {                                                                                          \
            kit.RunLog(*fileModule, levelCode, format, __VA_ARGS__);                               \
        }                                                                                          \
        else                                                                                       \
        {                                                                                          \
            kit.RunLog(levelCode, format, __VA_ARGS__);                                            \
        }                                                                                          \
    }

} // namespace

// An entry's format and its lambda must change together. The fuzzer picks by index, so reordering
// entries changes which format a saved input reaches.
const FormatCase FormatCases[] = {
    {NORV_SEND_FORMAT("%s", first), [](const FormatArguments &a) { return Visible(a.first); }},
    {NORV_SEND_FORMAT("%s|%s", first, second),
     [](const FormatArguments &a) { return Visible(a.first) + "|" + Visible(a.second); }},
    {NORV_SEND_FORMAT("[%d] %s", number, first), [](const FormatArguments &a)
     { return "[" + std::to_string(a.number) + "] " + Visible(a.first); }},
    {NORV_SEND_FORMAT("%.7s%s", first, second),
     [](const FormatArguments &a) { return Visible(a.first).substr(0, 7) + Visible(a.second); }},
    // Wider than the kit's limit whatever the argument.
    {NORV_SEND_FORMAT("%1100s", first),
     [](const FormatArguments &a) { return PadLeft(Visible(a.first), 1100); }},
    {NORV_SEND_FORMAT("%-30s|", first),
     [](const FormatArguments &a) { return PadRight(Visible(a.first), 30) + "|"; }},
    // A zero character ends the text.
    {NORV_SEND_FORMAT("%s%c%s", first, CharacterOf(number), second),
     [](const FormatArguments &a)
     {
         // The count-and-character constructor keeps a zero character as a real element. For
         // number 256 this text still contains the second argument after the zero, and
         // FormattedText cuts it there.
         return Visible(a.first) + std::string(1, static_cast<char>(CharacterOf(a.number))) +
                Visible(a.second);
     }},
    {NORV_SEND_FORMAT("%%%s%%", first),
     [](const FormatArguments &a) { return "%" + Visible(a.first) + "%"; }},
    {NORV_SEND_FORMAT("%5d%s", number, first), [](const FormatArguments &a)
     { return PadLeft(std::to_string(a.number), 5) + Visible(a.first); }},
    {NORV_SEND_FORMAT("%x:%s", static_cast<unsigned>(number), first), [](const FormatArguments &a)
     { return Hex(static_cast<unsigned>(a.number)) + ":" + Visible(a.first); }},
};

// Has to be computed here, since the header declares the array without its size.
const std::size_t FormatCaseCount = std::size(FormatCases);

} // namespace norv::fuzzing

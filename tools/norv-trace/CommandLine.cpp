/*
 * Turns the arguments into an Invocation in one pass, then checks that the choices go together.
 * ParseCommandLine sorts arguments into words and options; ParseOption looks each option up in two
 * tables, one of flags and one of options with a value, whose entries say which member to set.
 * Everything is collected in a local Invocation, so the caller's is left as it was when parsing
 * fails.
 */
#include "CommandLine.h"

#include <iterator>
#include <string_view>

namespace norv::trace
{

namespace
{

// An option with a value: sets it in the invocation, or says why it cannot.
struct ValueOption
{
    std::string_view name;
    bool (*set)(const std::string &value, Invocation &invocation, std::string &error);
};

// One instance per string member, so that the table can hold plain function pointers; any text is
// accepted, hence the unnamed error parameter.
template <std::string Invocation::*kMember>
bool SetText(const std::string &value, Invocation &invocation, std::string &)
{
    invocation.*kMember = value;
    return true;
}

bool SetLevel(const std::string &value, Invocation &invocation, std::string &error)
{
    constexpr std::string_view kNames[] = {"error", "warning", "info"};
    for (std::size_t i = 0; i < std::size(kNames); ++i)
    {
        if (value == kNames[i])
        {
            // The order of kNames gives the code: "warning" is at index 1, so level becomes 2.
            invocation.level = static_cast<char>(i + 1);
            return true;
        }
    }
    error = "--level takes error, warning or info, not \"" + value + "\"";
    return false;
}

const ValueOption kValueOptions[] = {
    {"--module", SetText<&Invocation::module>},
    {"--sub-module", SetText<&Invocation::subModule>},
    {"--file-module", SetText<&Invocation::fileModule>},
    {"--level", SetLevel},
    {"--recover", SetText<&Invocation::recoverFolder>},
};

struct FlagOption
{
    std::string_view name;
    bool Invocation::*member;
};

const FlagOption kFlagOptions[] = {
    {"--stdin", &Invocation::fromStandardInput},
    {"--stats", &Invocation::printStats},
    {"--help", &Invocation::help},
};

// Reads the option at arguments[next], and its value when that is the next
// argument, into invocation.
bool ParseOption(const std::vector<std::string> &arguments, std::size_t &next,
                 Invocation &invocation, std::string &error)
{
    const std::string &argument = arguments[next];
    const std::size_t equals = argument.find('=');
    // Without '=' equals is npos and the name is the whole argument; "--level=info" gives
    // "--level".
    const std::string_view name = std::string_view(argument).substr(0, equals);
    for (const FlagOption &flag : kFlagOptions)
    {
        if (name == flag.name)
        {
            if (equals != std::string::npos)
            {
                error = std::string(name) + " takes no value";
                return false;
            }
            invocation.*flag.member = true;
            return true;
        }
    }
    for (const ValueOption &option : kValueOptions)
    {
        if (name != option.name)
        {
            continue;
        }
        if (equals != std::string::npos)
        {
            return option.set(argument.substr(equals + 1), invocation, error);
        }
        if (next + 1 == arguments.size())
        {
            error = std::string(name) + " needs a value";
            return false;
        }
        // Moves the caller's index too, so that its loop doesn't read the value again as a word or
        // option. The value may itself begin with a dash.
        return option.set(arguments[++next], invocation, error);
    }
    error = "unknown option " + std::string(name);
    return false;
}

} // namespace

bool ParseCommandLine(const std::vector<std::string> &arguments, Invocation &invocation,
                      std::string &error)
{
    Invocation parsed;
    // Views into arguments, which outlives them.
    std::vector<std::string_view> words;
    bool optionsEnded = false;
    for (std::size_t next = 0; next < arguments.size(); ++next)
    {
        const std::string &argument = arguments[next];
        // A lone "-" and an empty argument are too short to be options, so they are words.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-')
        {
            words.push_back(argument);
            continue;
        }
        if (argument == "--")
        {
            optionsEnded = true;
            continue;
        }
        if (!ParseOption(arguments, next, parsed, error))
        {
            return false;
        }
        // Help ends the parsing at once: later arguments aren't looked at and no message is
        // needed, but an error before it still wins.
        if (parsed.help)
        {
            invocation = parsed;
            return true;
        }
    }
    const bool hasMessage = !words.empty();
    if (!parsed.recoverFolder.empty())
    {
        if (hasMessage || parsed.fromStandardInput)
        {
            error = "--recover sends no message";
            return false;
        }
        invocation = parsed;
        return true;
    }
    if (hasMessage && parsed.fromStandardInput)
    {
        error = "a message and --stdin cannot go together";
        return false;
    }
    if (!hasMessage && !parsed.fromStandardInput)
    {
        error = "no message given; give one, or --stdin to send the lines of standard input";
        return false;
    }
    for (std::size_t word = 0; word < words.size(); ++word)
    {
        // Blanks inside a word stay: the arguments "a  b" and "c" give "a  b c".
        parsed.message.append(word > 0 ? " " : "").append(words[word]);
    }
    invocation = parsed;
    return true;
}

} // namespace norv::trace

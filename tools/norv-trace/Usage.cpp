/*
 * Builds the help text from a fixed head, one entry for each setting the trace manager lists, and
 * a fixed tail. UsageText puts each variable on a line of its own and has AppendWrapped fold its
 * description beneath it.
 */
#include "Usage.h"

#include <pelmbaseutil/DebugMgrControl.h>

#include <string_view>

namespace norv::trace
{

namespace
{

// Ends with the sentence that introduces the settings, so UsageText must append their list
// directly after it.
const char kOptions[] =
    "usage: norv-trace [--module M] [--sub-module S] [--file-module F]\n"
    "                  [--level error|warning|info] [--stats] [--stdin | message...]\n"
    "       norv-trace --recover FOLDER\n"
    "\n"
    "Sends the message, or with --stdin each line of standard input, as one\n"
    "trace through the norv debug kit. Options may stand anywhere among the\n"
    "message's words; after -- every argument is part of the message.\n"
    "\n"
    "  --module M        the module that sends the traces (default norv-trace)\n"
    "  --sub-module S    its sub-module (default shell)\n"
    "  --file-module F   write to the file module F (the file F.log in the file\n"
    "                    modules' folder) instead of the default destination\n"
    "  --level L         error, warning or info (default info)\n"
    "  --stdin           send each line of standard input as a trace\n"
    "  --stats           print what the trace manager counted, after sending\n"
    "  --recover FOLDER  append to their logs the batched lines that dead\n"
    "                    processes left in FOLDER, and send nothing\n"
    "  --help            print this and exit\n"
    "\n"
    "The trace manager takes its settings from these variables, as the\n"
    "deployment's programs do (see norv-trace(1)):\n";

const char kExitStatus[] =
    "\n"
    "Exit status: 0 when every trace was delivered, 1 when any was lost, 2 on bad\n"
    "usage.\n";

// Deeper than the two blanks before a variable's name, so that the description stands out beneath
// it.
constexpr std::string_view kIndent = "      ";
// Counts the indent but not the line feed.
constexpr std::size_t kWidth = 79;

// Appends text to usage in lines of at most kWidth characters, each after
// kIndent, broken at blanks.
void AppendWrapped(std::string_view text, std::string &usage)
{
    std::size_t column = 0;
    while (!text.empty())
    {
        const std::size_t blank = text.find(' ');
        const std::string_view word = text.substr(0, blank);
        // The 1 is the blank before the word: at column 70 a word of 8 characters still fits,
        // ending at 79, and one of 9 starts a new line. A word too long for any line is never
        // split; it stands alone and runs past the width.
        if (column > 0 && column + 1 + word.size() > kWidth)
        {
            usage.append("\n");
            column = 0;
        }
        if (column == 0)
        {
            usage.append(kIndent);
            column = kIndent.size();
        }
        else
        {
            usage.append(" ");
            ++column;
        }
        usage.append(word);
        column += word.size();
        // Drops the word and the blank after it, or all that is left after the last word, which
        // ends the loop.
        text.remove_prefix(blank == std::string_view::npos ? text.size() : blank + 1);
    }
    // Ends the last line; an empty text gives just this line feed.
    usage.append("\n");
}

} // namespace

std::string UsageText()
{
    std::string usage = kOptions;
    for (const pelmbaseutil::DebugMgrSetting &setting : pelmbaseutil::DebugMgrSettings())
    {
        usage.append("  ").append(setting.variable).append("\n");
        AppendWrapped(setting.expected, usage);
    }
    return usage.append(kExitStatus);
}

} // namespace norv::trace

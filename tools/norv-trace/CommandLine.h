// What norv-trace is asked to do, read from its command line.
#ifndef NORV_TRACE_COMMANDLINE_H
#define NORV_TRACE_COMMANDLINE_H

#include <string>
#include <vector>

namespace norv::trace
{

struct Invocation
{
    std::string module = "norv-trace";
    std::string subModule = "shell";
    // Empty: the manager's default destination.
    std::string fileModule;
    // The kit's level code: 1 error, 2 warning, 3 information.
    char level = 3;
    bool fromStandardInput = false;
    bool printStats = false;
    bool help = false;
    // Not empty: only recover the batch buffers that dead processes left in
    // this folder.
    std::string recoverFolder;
    // The words after the options, joined by single blanks.
    std::string message;
};

// Reads the arguments after the program's name. Options may stand anywhere
// among the message's words, as logger(1) takes them, each "--name value" or
// "--name=value"; after "--" every argument is a word of the message.
// False, with one sentence saying why in error, for bad usage.
bool ParseCommandLine(const std::vector<std::string> &arguments, Invocation &invocation,
                      std::string &error);

} // namespace norv::trace

#endif

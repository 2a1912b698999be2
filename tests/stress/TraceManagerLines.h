// Checks over the files the trace manager wrote during a stress run.
#ifndef NORV_TESTS_TRACEMANAGERLINES_H
#define NORV_TESTS_TRACEMANAGERLINES_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace norv::testing
{

struct TraceManagerKit
{
    std::string module;
    std::string subModule;
    std::string defaultFileModule;
    // The threads (by index) that sent it messages 0 to messagesPerThread - 1.
    std::vector<int> senders;
};

// Every line in the default file and in every file module's file is one whole
// trace line from one of the kits; each message sent is there exactly once,
// in the file of its destination, with its level, and each thread's messages
// stand in its order. closingText (sent once to each kit's default
// destination) and each kit's "has not inited" message, where notInited says
// it was built before the manager, are there once too.
::testing::AssertionResult EveryLineWholeAndOnce(const std::filesystem::path &defaultFile,
                                                 const std::filesystem::path &moduleFolder,
                                                 const std::vector<TraceManagerKit> &kits,
                                                 int messagesPerThread,
                                                 const std::string &closingText, bool notInited);

} // namespace norv::testing

#endif

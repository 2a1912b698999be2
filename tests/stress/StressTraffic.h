// The messages the stress tests send: message `seq` of thread `thread` goes
// through one of the kit's seven entry points in turn, and its text starts
// with "<thread>:<seq>", so each delivery names its sender.
#ifndef NORV_TESTS_STRESSTRAFFIC_H
#define NORV_TESTS_STRESSTRAFFIC_H

#include "debugmgr/PelmDebugMgr.h"

#include <norv/DebugKit.h>

#include <optional>
#include <string>

namespace norv::testing
{

struct Sender
{
    int thread;
    int seq;
};

// What the manager must receive for one message.
struct ExpectedDelivery
{
    std::string text;
    PelmLogLevel level;
    // Empty: Trace; otherwise AppTrace to this file module.
    std::string destination;
};

void SendMessage(CDebugKit &kit, int thread, int seq);

ExpectedDelivery Expected(int thread, int seq, const std::string &defaultFileModule);

// The message a kit built before the manager was initialised holds first.
std::string NotInitedText(const std::string &module, const std::string &subModule);

// The sender of a delivered text, or none when the text was not sent by
// SendMessage.
std::optional<Sender> SenderOf(const std::string &text);

} // namespace norv::testing

#endif

// Checks over what one kit delivered to the recording manager during a
// stress run.
#ifndef NORV_TESTS_DELIVERYCHECKS_H
#define NORV_TESTS_DELIVERYCHECKS_H

#include "RecordingDebugMgr.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace norv::testing
{

struct KitTraffic
{
    std::string module;
    std::string subModule;
    std::string defaultFileModule;
    // The threads (by index) that sent messages 0 to messagesPerThread - 1.
    std::vector<int> senders;
    int messagesPerThread = 0;
    // The id of each worker thread, by index; a delivery made on any other
    // thread is the main thread's.
    std::vector<std::thread::id> threadIds;
    // The one message the main thread sent last, to replay what was left.
    std::string closingText;
    // Whether the kit was built before the manager was initialised, so that
    // its "has not inited" message must be its first delivery.
    bool builtBeforeInit = false;
};

// The deliveries sent under the kit's sender name, in the order the manager
// received them.
std::vector<ManagerCall> DeliveriesOf(const std::vector<ManagerCall> &deliveries,
                                      const KitTraffic &kit);

// Every message arrived exactly once, as sent, each sender's in its order,
// the "has not inited" message first; every replayed record was followed on
// the thread that replayed it by that thread's own message.
::testing::AssertionResult EveryMessageOnceInOrder(const std::vector<ManagerCall> &deliveries,
                                                   const KitTraffic &kit);

// For a kit that held more than it could while the manager was not
// initialised and then replayed everything through closingText: exactly the
// first 1000 records appended arrived, the "has not inited" message first,
// each sender's surviving messages a prefix of what it sent, in order.
::testing::AssertionResult FirstThousandSurvived(const std::vector<ManagerCall> &deliveries,
                                                 const KitTraffic &kit);

} // namespace norv::testing

#endif

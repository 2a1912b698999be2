// A recording double of the trace manager for the kit's unit tests. It
// defines PelmDebugMgr's members (link it instead of pelmbaseutil), records
// every call with its arguments in order, and answers as the test scripts it.
#ifndef NORV_TESTS_RECORDINGDEBUGMGR_H
#define NORV_TESTS_RECORDINGDEBUGMGR_H

#include "debugmgr/PelmDebugMgr.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace norv::testing
{

enum class Call
{
    Instance,
    IsInit,
    GetSubModuleInfo,
    RegSubModuleInfo,
    Trace,
    AppTrace
};

const char *CallName(Call call);

// Lets test output name the kind of a call.
std::ostream &operator<<(std::ostream &out, Call call);

struct ManagerCall
{
    explicit ManagerCall(Call kind) : call(kind) {}

    Call call;
    // GetSubModuleInfo, RegSubModuleInfo.
    std::string key;
    const void *flags = nullptr;
    const void *mask = nullptr;
    bool flagSetsClear = true;
    bool registerEnabled = false;
    // Trace, AppTrace.
    std::string traceName;
    PelmLogLevel level = PELM_LOG_INFO;
    std::string text;
    bool asnDataNull = true;
    bool asnDecode = false;
    bool runLogFlag = false;
    std::string fileModule;
    std::thread::id thread;
};

// Thrown by a scripted Trace or AppTrace.
struct DeliveryFailure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

class RecordingDebugMgr
{
public:
    static RecordingDebugMgr &Get();

    // Forgets the calls and restores the script: not initialised, no key
    // known, a registration makes its key known, no delivery throws, no
    // queued answers, no delivery hook.
    void Reset();

    void SetInit(bool initialised);
    void SetKnown(const std::string &key, bool known);
    void SetRegistrationMakesKnown(bool makesKnown);
    // The n-th Trace or AppTrace from now on (1 for the next) throws
    // DeliveryFailure; 0 turns throwing off. Only that one call throws.
    void ThrowOnDelivery(std::size_t n);
    // Runs inside every Trace and AppTrace from now on, before the call is
    // recorded, without the double's own lock: it sees the kit as the kit
    // is while it waits for the manager. An empty one turns it off.
    void SetDeliveryHook(std::function<void()> hook);
    // The next IsInit (or GetSubModuleInfo) calls answer these, in order,
    // whatever SetInit (or the known keys) say; once they are used up the
    // ordinary script answers again. They model the manager changing between
    // two calls of one constructor or dispatch.
    void QueueIsInitAnswers(const std::vector<bool> &answers);
    void QueueLookupAnswers(const std::vector<bool> &answers);

    std::vector<ManagerCall> Calls() const;
    // The kinds of the calls, in order.
    std::vector<Call> Sequence() const;
    // The Trace and AppTrace calls only.
    std::vector<ManagerCall> Deliveries() const;
    void ClearCalls();

    // Called by the PelmDebugMgr members that the double defines.
    bool OnIsInit();
    bool OnGetSubModuleInfo(const std::string &key, std::bitset<32> &flags, std::bitset<32> &mask);
    bool OnRegSubModuleInfo(const std::string &key, const std::bitset<32> &flags,
                            const std::bitset<32> &mask, bool enabled);
    bool OnDelivery(ManagerCall call);
    void OnInstance();

private:
    void Record(ManagerCall call);
    static bool TakeQueued(std::deque<bool> &answers, bool otherwise);

    mutable std::mutex mutex;
    std::vector<ManagerCall> calls;
    std::set<std::string> knownKeys;
    bool initialised = false;
    bool registrationMakesKnown = true;
    std::size_t deliveriesUntilThrow = 0;
    std::deque<bool> isInitAnswers;
    std::deque<bool> lookupAnswers;
    std::function<void()> deliveryHook;
};

} // namespace norv::testing

#endif

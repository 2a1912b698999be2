/*
 * Replaces the trace manager at link time: each PelmDebugMgr member defined at the end forwards to
 * one shared recorder, which logs the call and then answers from a script the test has set. Tests
 * set the script first, run the kit, and read the log afterwards as copies. Log and script share
 * one mutex, so kit calls may come from several threads. Since the recorder lives as long as the
 * process, anything a test leaves in it carries over to the next until Reset.
 */
#include "RecordingDebugMgr.h"

#include <utility>

namespace norv::testing
{

const char *CallName(Call call)
{
    switch (call)
    {
    case Call::Instance:
        return "Instance";
    case Call::IsInit:
        return "IsInit";
    case Call::GetSubModuleInfo:
        return "GetSubModuleInfo";
    case Call::RegSubModuleInfo:
        return "RegSubModuleInfo";
    case Call::Trace:
        return "Trace";
    case Call::AppTrace:
        return "AppTrace";
    }
    // Reached only by a value outside the enumerators. With no default case, a compiler that
    // checks enum switches can point out an enumerator added without a name here.
    return "?";
}

std::ostream &operator<<(std::ostream &out, Call call)
{
    return out << CallName(call);
}

RecordingDebugMgr &RecordingDebugMgr::Get()
{
    // Built on first use, so a kit constructed during static initialisation already finds a
    // working recorder.
    static RecordingDebugMgr recorder;
    return recorder;
}

void RecordingDebugMgr::Reset()
{
    // The values below repeat the member initialisers in the class; a new script member needs its
    // default in both places, or one test's setting leaks into the next.
    const std::lock_guard<std::mutex> lock(mutex);
    calls.clear();
    knownKeys.clear();
    initialised = false;
    registrationMakesKnown = true;
    deliveriesUntilThrow = 0;
    isInitAnswers.clear();
    lookupAnswers.clear();
    deliveryHook = nullptr;
}

void RecordingDebugMgr::SetInit(bool value)
{
    const std::lock_guard<std::mutex> lock(mutex);
    initialised = value;
}

void RecordingDebugMgr::SetKnown(const std::string &key, bool known)
{
    const std::lock_guard<std::mutex> lock(mutex);
    if (known)
    {
        knownKeys.insert(key);
    }
    else
    {
        knownKeys.erase(key);
    }
}

void RecordingDebugMgr::SetRegistrationMakesKnown(bool makesKnown)
{
    const std::lock_guard<std::mutex> lock(mutex);
    registrationMakesKnown = makesKnown;
}

void RecordingDebugMgr::ThrowOnDelivery(std::size_t n)
{
    const std::lock_guard<std::mutex> lock(mutex);
    // Replaces any countdown still running instead of adding to it.
    deliveriesUntilThrow = n;
}

void RecordingDebugMgr::SetDeliveryHook(std::function<void()> hook)
{
    const std::lock_guard<std::mutex> lock(mutex);
    deliveryHook = std::move(hook);
}

void RecordingDebugMgr::QueueIsInitAnswers(const std::vector<bool> &answers)
{
    const std::lock_guard<std::mutex> lock(mutex);
    // Appends behind answers not yet used: queueing {true} and then {false} answers true, then
    // false.
    isInitAnswers.insert(isInitAnswers.end(), answers.begin(), answers.end());
}

void RecordingDebugMgr::QueueLookupAnswers(const std::vector<bool> &answers)
{
    const std::lock_guard<std::mutex> lock(mutex);
    lookupAnswers.insert(lookupAnswers.end(), answers.begin(), answers.end());
}

// Takes no lock itself, so the caller must hold the mutex. With {false} queued and otherwise true,
// the first call gives false and the next gives true.
bool RecordingDebugMgr::TakeQueued(std::deque<bool> &answers, bool otherwise)
{
    if (answers.empty())
    {
        return otherwise;
    }
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

std::vector<ManagerCall> RecordingDebugMgr::Calls() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return calls;
}

std::vector<Call> RecordingDebugMgr::Sequence() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    std::vector<Call> sequence;
    sequence.reserve(calls.size());
    for (const ManagerCall &call : calls)
    {
        sequence.push_back(call.call);
    }
    return sequence;
}

std::vector<ManagerCall> RecordingDebugMgr::Deliveries() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    std::vector<ManagerCall> deliveries;
    for (const ManagerCall &call : calls)
    {
        if (call.call == Call::Trace || call.call == Call::AppTrace)
        {
            deliveries.push_back(call);
        }
    }
    return deliveries;
}

// Drops only the log; known keys, queued answers, the hook and a running throw countdown stay in
// force.
void RecordingDebugMgr::ClearCalls()
{
    const std::lock_guard<std::mutex> lock(mutex);
    calls.clear();
}

// The caller must hold the mutex, which is not recursive, so locking here would deadlock. The
// thread id is that of the calling thread, as the recorder runs on it.
void RecordingDebugMgr::Record(ManagerCall call)
{
    call.thread = std::this_thread::get_id();
    calls.push_back(std::move(call));
}

void RecordingDebugMgr::OnInstance()
{
    const std::lock_guard<std::mutex> lock(mutex);
    Record(ManagerCall(Call::Instance));
}

bool RecordingDebugMgr::OnIsInit()
{
    const std::lock_guard<std::mutex> lock(mutex);
    Record(ManagerCall(Call::IsInit));
    return TakeQueued(isInitAnswers, initialised);
}

bool RecordingDebugMgr::OnGetSubModuleInfo(const std::string &key, std::bitset<32> &flags,
                                           std::bitset<32> &mask)
{
    const std::lock_guard<std::mutex> lock(mutex);
    ManagerCall call(Call::GetSubModuleInfo);
    call.key = key;
    // Only the addresses are kept, to compare identity; the bitsets may be gone when the test
    // reads the log, so they must not be dereferenced. Whether they were clear is therefore worked
    // out now.
    call.flags = &flags;
    call.mask = &mask;
    call.flagSetsClear = flags.none() && mask.none();
    Record(std::move(call));
    // The lookup's result comes from the return value alone: flags and mask are left as the caller
    // passed them.
    return TakeQueued(lookupAnswers, knownKeys.count(key) != 0);
}

bool RecordingDebugMgr::OnRegSubModuleInfo(const std::string &key, const std::bitset<32> &flags,
                                           const std::bitset<32> &mask, bool enabled)
{
    const std::lock_guard<std::mutex> lock(mutex);
    ManagerCall call(Call::RegSubModuleInfo);
    call.key = key;
    call.flags = &flags;
    call.mask = &mask;
    call.flagSetsClear = flags.none() && mask.none();
    call.registerEnabled = enabled;
    Record(std::move(call));
    if (registrationMakesKnown)
    {
        knownKeys.insert(key);
    }
    // A refused registration returns false but does not remove a key that SetKnown made known
    // earlier.
    return registrationMakesKnown;
}

bool RecordingDebugMgr::OnDelivery(ManagerCall call)
{
    // The hook is copied under the lock and run outside it, so it can call the recorder without
    // deadlock, and can even replace itself while running. Calls it makes are logged ahead of this
    // delivery.
    std::function<void()> hook;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        hook = deliveryHook;
    }
    if (hook)
    {
        hook();
    }
    const std::lock_guard<std::mutex> lock(mutex);
    Record(call);
    // Counts down after recording, so the throwing delivery is in the log too. With 2 set, the
    // first delivery leaves 1 and returns true, the second reaches 0 and throws, and later ones
    // skip the countdown because it stays at 0.
    if (deliveriesUntilThrow != 0 && --deliveriesUntilThrow == 0)
    {
        throw DeliveryFailure("scripted delivery failure");
    }
    return true;
}

} // namespace norv::testing

// The manager's members, as the kit calls them.

PelmDebugMgr *PelmDebugMgr::Instance()
{
    static PelmDebugMgr instance;
    // Logged on every access, not just the first, so each Instance() the kit makes shows up in the
    // sequence.
    norv::testing::RecordingDebugMgr::Get().OnInstance();
    return &instance;
}

bool PelmDebugMgr::IsInit() const
{
    return norv::testing::RecordingDebugMgr::Get().OnIsInit();
}

bool PelmDebugMgr::GetSubModuleInfo(const std::string &subModuleKey, std::bitset<32> &flags,
                                    std::bitset<32> &mask)
{
    return norv::testing::RecordingDebugMgr::Get().OnGetSubModuleInfo(subModuleKey, flags, mask);
}

bool PelmDebugMgr::RegSubModuleInfo(const std::string &subModuleKey, const std::bitset<32> &flags,
                                    const std::bitset<32> &mask, bool enabled)
{
    return norv::testing::RecordingDebugMgr::Get().OnRegSubModuleInfo(subModuleKey, flags, mask,
                                                                      enabled);
}

namespace
{

norv::testing::ManagerCall DeliveryCall(norv::testing::Call kind, const std::string &traceName,
                                        PelmLogLevel level, const char *text,
                                        const AsnType *asnData, bool asnDecode, bool runLogFlag)
{
    norv::testing::ManagerCall call(kind);
    call.traceName = traceName;
    call.level = level;
    // Copies the characters, so the record stays valid after the caller's buffer is gone; for
    // asnData only its being null is kept.
    call.text = text;
    call.asnDataNull = asnData == nullptr;
    call.asnDecode = asnDecode;
    call.runLogFlag = runLogFlag;
    return call;
}

} // namespace

bool PelmDebugMgr::Trace(const std::string &traceName, PelmLogLevel level, const char *text,
                         const AsnType *asnData, bool asnDecode, bool runLogFlag)
{
    return norv::testing::RecordingDebugMgr::Get().OnDelivery(DeliveryCall(
        norv::testing::Call::Trace, traceName, level, text, asnData, asnDecode, runLogFlag));
}

bool PelmDebugMgr::AppTrace(const std::string &traceName, PelmLogLevel level, const char *text,
                            const AsnType *asnData, bool asnDecode, bool runLogFlag,
                            const std::string &fileModule)
{
    norv::testing::ManagerCall call = DeliveryCall(norv::testing::Call::AppTrace, traceName, level,
                                                   text, asnData, asnDecode, runLogFlag);
    call.fileModule = fileModule;
    return norv::testing::RecordingDebugMgr::Get().OnDelivery(std::move(call));
}

// The six members the debug kit calls.
#include "debugmgr/PelmDebugMgr.h"

#include "ManagerState.h"

#include <cstring>
#include <string_view>

using pelmbaseutil::SessionGate;
using pelmbaseutil::TheManagerState;

namespace
{

// A null text is an empty one; one trailing line feed is dropped, since every
// line gets its own.
std::string_view LineText(const char *text)
{
    // Must come before strlen, which may not be given a null pointer.
    if (text == nullptr)
    {
        return {};
    }
    std::string_view line(text, std::strlen(text));
    if (!line.empty() && line.back() == '\n')
    {
        // Drops a single line feed only: "a\n" becomes "a", while "a\n\n" keeps one.
        line.remove_suffix(1);
    }
    return line;
}

} // namespace

// The object is built on the first call, which the language makes safe between threads. It holds
// no state; the members work on TheManagerState().
PelmDebugMgr *PelmDebugMgr::Instance()
{
    static PelmDebugMgr instance;
    return &instance;
}

// The answer can be out of date as soon as it is returned, so the trace members do not rely on it
// and take a Use instead.
bool PelmDebugMgr::IsInit() const
{
    return TheManagerState().session.IsPublished();
}

// Only tells whether the key was registered; flags and mask are left as the caller passed them.
bool PelmDebugMgr::GetSubModuleInfo(const std::string &subModuleKey, std::bitset<32> & /*flags*/,
                                    std::bitset<32> & /*mask*/)
{
    return TheManagerState().registry.Find(subModuleKey) != nullptr;
}

// Returns true for a key that is already there as well. Flags, mask and enabled are not kept.
bool PelmDebugMgr::RegSubModuleInfo(const std::string &subModuleKey,
                                    const std::bitset<32> & /*flags*/,
                                    const std::bitset<32> & /*mask*/, bool /*enabled*/)
{
    TheManagerState().registry.Insert(subModuleKey,
                                      [] { return pelmbaseutil::SubModuleRegistration{}; });
    return true;
}

bool PelmDebugMgr::Trace(const std::string &traceName, PelmLogLevel level, const char *text,
                         const AsnType * /*asnData*/, bool /*asnDecode*/, bool /*runLogFlag*/)
{
    // Must stay a named local: it counts this call as in flight until the function returns, and
    // Withdraw waits for that before the session can be destroyed. With no session published the
    // result is false.
    const SessionGate::Use use(TheManagerState().session);
    return use.Session() != nullptr && use.Session()->Trace(level, traceName, LineText(text));
}

bool PelmDebugMgr::AppTrace(const std::string &traceName, PelmLogLevel level, const char *text,
                            const AsnType * /*asnData*/, bool /*asnDecode*/, bool /*runLogFlag*/,
                            const std::string &fileModule)
{
    const SessionGate::Use use(TheManagerState().session);
    return use.Session() != nullptr &&
           use.Session()->AppTrace(level, traceName, LineText(text), fileModule);
}

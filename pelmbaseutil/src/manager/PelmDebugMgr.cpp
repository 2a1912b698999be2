// The six members the debug kit calls.
#include "debugmgr/PelmDebugMgr.h"

#include "manager/ManagerState.h"
#include "manager/Reopen.h"
#include "session/TraceSession.h"

#include <cstring>
#include <string_view>

using pelmbaseutil::ManagerState;
using pelmbaseutil::SessionGate;
using pelmbaseutil::TheManagerState;
using pelmbaseutil::TraceSession;

namespace
{

// A null text is an empty one; one trailing line feed is dropped, since every
// line gets its own.
std::string_view LineText(const char *text)
{
    if (text == nullptr)
    {
        return {};
    }
    std::string_view line(text, std::strlen(text));
    if (!line.empty() && line.back() == '\n')
    {
        line.remove_suffix(1);
    }
    return line;
}

// Acts on RequestReopenDebugMgr: the first trace that finds the flag set
// reopens the files and reads the levels again before it writes.
void ReopenIfRequested(ManagerState &state, TraceSession &session)
{
    if (state.reopenRequested.load(std::memory_order_relaxed) &&
        state.reopenRequested.exchange(false, std::memory_order_relaxed))
    {
        ReopenSession(state, session);
    }
}

} // namespace

PelmDebugMgr *PelmDebugMgr::Instance()
{
    static PelmDebugMgr instance;
    return &instance;
}

bool PelmDebugMgr::IsInit() const
{
    return TheManagerState().sessionGate.IsPublished();
}

bool PelmDebugMgr::GetSubModuleInfo(const std::string &subModuleKey, std::bitset<32> & /*flags*/,
                                    std::bitset<32> & /*mask*/)
{
    return TheManagerState().registry.Find(subModuleKey) != nullptr;
}

bool PelmDebugMgr::RegSubModuleInfo(const std::string &subModuleKey,
                                    const std::bitset<32> & /*flags*/,
                                    const std::bitset<32> & /*mask*/, bool /*enabled*/)
{
    TheManagerState().levels.Register(subModuleKey);
    return true;
}

bool PelmDebugMgr::Trace(const std::string &traceName, PelmLogLevel level, const char *text,
                         const AsnType * /*asnData*/, bool /*asnDecode*/, bool /*runLogFlag*/)
{
    ManagerState &state = TheManagerState();
    const SessionGate::Use use(state.sessionGate);
    if (use.Session() == nullptr)
    {
        return false;
    }
    ReopenIfRequested(state, *use.Session());
    return use.Session()->Trace(level, traceName, LineText(text));
}

bool PelmDebugMgr::AppTrace(const std::string &traceName, PelmLogLevel level, const char *text,
                            const AsnType * /*asnData*/, bool /*asnDecode*/, bool /*runLogFlag*/,
                            const std::string &fileModule)
{
    ManagerState &state = TheManagerState();
    const SessionGate::Use use(state.sessionGate);
    if (use.Session() == nullptr)
    {
        return false;
    }
    ReopenIfRequested(state, *use.Session());
    return use.Session()->AppTrace(level, traceName, LineText(text), fileModule);
}

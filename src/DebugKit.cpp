// The kit object: construction with its registration, destruction, accessors.
#include <norv/DebugKit.h>

#include "Names.h"
#include "PendingTrace.h"
#include "Registration.h"

#include "debugmgr/PelmDebugMgr.h"

#include <bitset>

namespace norv
{

CDebugKit::CDebugKit(const std::string &module, const std::string &subModule,
                     const std::string &fileModule)
    : moduleName(module), subModuleName(subModule), subModuleKey(JoinNames(module, '_', subModule)),
      defaultFileModule(fileModule), pendingTraces(), traceMutex(nullptr, nullptr),
      selfRegistered(false)
{
    if (!PelmDebugMgr::Instance()->IsInit())
    {
        // Becomes the first held-back message; registration waits for the
        // first dispatch that finds the manager initialised.
        RunLog(3, "PelmDebugMgr::Instance()->IsInit() has not inited: %s", subModuleKey.c_str());
        return;
    }
    std::bitset<32> flags;
    std::bitset<32> mask;
    if (RegisterIfUnknown(subModuleKey, flags, mask))
    {
        selfRegistered.store(true);
    }
}

// The members go in reverse order; held-back messages are discarded and
// nothing is unregistered. Defined here, where PendingTrace is complete.
CDebugKit::~CDebugKit() = default;

const std::string CDebugKit::GetModuleName() const
{
    return moduleName;
}

const std::string CDebugKit::GetSubModuleName() const
{
    return subModuleName;
}

} // namespace norv

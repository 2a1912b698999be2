// The registration step shared by the constructor and the dispatcher.
#ifndef NORV_SRC_REGISTRATION_H
#define NORV_SRC_REGISTRATION_H

#include "debugmgr/PelmDebugMgr.h"

#include <bitset>
#include <string>

namespace norv
{

// Looks subModuleKey up and, when the manager does not know it, registers it.
// Returns true when it called RegSubModuleInfo, whatever that returned.
inline bool RegisterIfUnknown(const std::string &subModuleKey, std::bitset<32> &flags,
                              std::bitset<32> &mask)
{
    if (PelmDebugMgr::Instance()->GetSubModuleInfo(subModuleKey, flags, mask))
    {
        return false;
    }
    PelmDebugMgr::Instance()->RegSubModuleInfo(subModuleKey, flags, mask, true);
    return true;
}

} // namespace norv

#endif

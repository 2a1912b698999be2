// The information a kit built before the manager is initialised holds back
// as its first record, for the kit's sub-module key.
#ifndef NORV_TESTS_NOTINITEDMESSAGE_H
#define NORV_TESTS_NOTINITEDMESSAGE_H

#include <string>

namespace norv::testing
{

inline std::string NotInitedMessage(const std::string &subModuleKey)
{
    return "PelmDebugMgr::Instance()->IsInit() has not inited: " + subModuleKey;
}

} // namespace norv::testing

#endif

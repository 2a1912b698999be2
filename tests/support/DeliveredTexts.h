// The texts of the deliveries the recording manager received since its calls
// were last cleared, in order.
#ifndef NORV_TESTS_DELIVEREDTEXTS_H
#define NORV_TESTS_DELIVEREDTEXTS_H

#include "RecordingDebugMgr.h"

#include <string>
#include <vector>

namespace norv::testing
{

inline std::vector<std::string> DeliveredTexts()
{
    std::vector<std::string> texts;
    for (const ManagerCall &call : RecordingDebugMgr::Get().Deliveries())
    {
        texts.push_back(call.text);
    }
    return texts;
}

} // namespace norv::testing

#endif

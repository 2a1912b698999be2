// The kit's default file module, the message's, and where the message goes:
// the same for every entry point, delivered at once or replayed.
#ifndef NORV_TESTS_DESTINATIONCASES_H
#define NORV_TESTS_DESTINATIONCASES_H

#include "RecordingDebugMgr.h"

#include <string>

namespace norv::testing
{

struct DestinationCase
{
    const char *name;
    std::string kitDefault;
    std::string fileModule;
    Call call;
    std::string destination;
};

inline const DestinationCase DestinationCases[] = {
    {"ExplicitWithoutDefault", "", "Explicit", Call::AppTrace, "Explicit"},
    {"ExplicitOverDefault", "KitDefault", "Explicit", Call::AppTrace, "Explicit"},
    {"BlankIsNotEmpty", "KitDefault", " ", Call::AppTrace, " "},
    {"EmptyFallsBackToDefault", "KitDefault", "", Call::AppTrace, "KitDefault"},
    {"EmptyFallsBackToBlankDefault", " ", "", Call::AppTrace, " "},
    {"EmptyWithoutDefault", "", "", Call::Trace, ""},
};

} // namespace norv::testing

#endif

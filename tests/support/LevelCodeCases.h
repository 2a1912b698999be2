// Level codes and the level the manager receives for them: only the numbers
// 1 and 2 are error and warning, everything else (the digits included) is
// information.
#ifndef NORV_TESTS_LEVELCODECASES_H
#define NORV_TESTS_LEVELCODECASES_H

#include "debugmgr/PelmDebugMgr.h"

namespace norv::testing
{

struct LevelCodeCase
{
    const char *name;
    char code;
    PelmLogLevel level;
};

inline const LevelCodeCase LevelCodeCases[] = {
    {"Zero", 0, PELM_LOG_INFO},
    {"One", 1, PELM_LOG_ERROR},
    {"Two", 2, PELM_LOG_WARNING},
    {"Three", 3, PELM_LOG_INFO},
    {"Four", 4, PELM_LOG_INFO},
    {"Max", 127, PELM_LOG_INFO},
    {"MinusOne", static_cast<char>(-1), PELM_LOG_INFO},
    {"DigitOne", '1', PELM_LOG_INFO},
    {"DigitTwo", '2', PELM_LOG_INFO},
    {"DigitThree", '3', PELM_LOG_INFO},
};

} // namespace norv::testing

#endif

// The seven public entry points, as rows of one table: how to send a text to
// a file module through each, the level the manager receives, the run-log
// flag it carries, and what the entry point adds to the text. A test takes
// the rows it needs (EntryPointsWhere).
#ifndef NORV_TESTS_ENTRYPOINTS_H
#define NORV_TESTS_ENTRYPOINTS_H

#include "debugmgr/PelmDebugMgr.h"

#include <norv/DebugKit.h>

#include <string>
#include <vector>

namespace norv::testing
{

struct EntryPoint
{
    const char *name;
    // Sends text to fileModule. The printf-style form without a file module
    // sends to the kit's default whatever fileModule says: see
    // takesFileModule.
    void (*send)(CDebugKit &kit, const std::string &text, const std::string &fileModule);
    // The level the manager receives (the level code sent, mapped).
    PelmLogLevel level;
    bool runLogFlag;
    bool takesFileModule;
    // What the entry point appends to the text.
    const char *appended;
};

// Each form is sent with a level code of its own where it takes one, so that
// a test across the table sees every level. The string RunLog takes its file
// module as a std::string: with a literal the printf-style form would be
// chosen. WriteLog names a source location, so that the line end always
// follows it. Columns: name, send, level, runLogFlag, takesFileModule,
// appended.
inline const EntryPoint EntryPoints[] = {
    {"Error",
     [](CDebugKit &kit, const std::string &text, const std::string &fileModule)
     { kit.Error(text, fileModule); },
     PELM_LOG_ERROR, false, true, ""},
    {"Warn",
     [](CDebugKit &kit, const std::string &text, const std::string &fileModule)
     { kit.Warn(text, fileModule); },
     PELM_LOG_WARNING, false, true, ""},
    {"Info",
     [](CDebugKit &kit, const std::string &text, const std::string &fileModule)
     { kit.Info(text, fileModule); },
     PELM_LOG_INFO, false, true, ""},
    {"RunLogPrintf",
     [](CDebugKit &kit, const std::string &text, const std::string &)
     { kit.RunLog(3, "%s", text.c_str()); },
     PELM_LOG_INFO, true, false, ""},
    {"RunLogPrintfToFileModule",
     [](CDebugKit &kit, const std::string &text, const std::string &fileModule)
     { kit.RunLog(fileModule, 1, "%s", text.c_str()); },
     PELM_LOG_ERROR, true, true, ""},
    {"RunLogString",
     [](CDebugKit &kit, const std::string &text, const std::string &fileModule)
     { kit.RunLog(text, 2, fileModule); },
     PELM_LOG_WARNING, true, true, ""},
    {"WriteLog",
     [](CDebugKit &kit, const std::string &text, const std::string &fileModule)
     { kit.WriteLog(DirLogDefault, text, 2, "orders.cpp", 120, -3, fileModule); },
     PELM_LOG_WARNING, true, true, " FileName: orders.cpp FileLine: 120 ErrCode: -3\n"},
};

// The rows for which keep(row) is true, in table order.
template <typename Keep>
std::vector<EntryPoint> EntryPointsWhere(Keep keep)
{
    std::vector<EntryPoint> rows;
    for (const EntryPoint &row : EntryPoints)
    {
        if (keep(row))
        {
            rows.push_back(row);
        }
    }
    return rows;
}

// The text the manager receives when text is sent through entryPoint.
inline std::string TextReceived(const EntryPoint &entryPoint, const std::string &text)
{
    return text + entryPoint.appended;
}

} // namespace norv::testing

#endif

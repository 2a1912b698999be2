// Every public way of sending one text, each delivering it unchanged when the
// text already ends with a line feed.
#ifndef NORV_TESTS_FAULTENTRYPOINTS_H
#define NORV_TESTS_FAULTENTRYPOINTS_H

#include <norv/DebugKit.h>

#include <ostream>
#include <string>

namespace norv::testing
{

struct EntryPoint
{
    const char *name;
    void (*send)(CDebugKit &kit, const std::string &text);
};

inline const EntryPoint EntryPoints[] = {
    {"Error", [](CDebugKit &kit, const std::string &text) { kit.Error(text, std::string()); }},
    {"Warn", [](CDebugKit &kit, const std::string &text) { kit.Warn(text, "module"); }},
    {"Info", [](CDebugKit &kit, const std::string &text) { kit.Info(text, std::string()); }},
    {"RunLogFormat",
     [](CDebugKit &kit, const std::string &text) { kit.RunLog(2, "%s", text.c_str()); }},
    {"RunLogFormatToModule",
     [](CDebugKit &kit, const std::string &text) { kit.RunLog("module", 1, "%s", text.c_str()); }},
    // A string literal as the file module would choose the printf form.
    {"RunLogString",
     [](CDebugKit &kit, const std::string &text) { kit.RunLog(text, 3, std::string("module")); }},
    {"WriteLog", [](CDebugKit &kit, const std::string &text)
     { kit.WriteLog(DirLogDefault, text, 3, std::string(), 7, 9, std::string()); }},
};

inline std::ostream &operator<<(std::ostream &out, const EntryPoint &entryPoint)
{
    return out << entryPoint.name;
}

} // namespace norv::testing

#endif

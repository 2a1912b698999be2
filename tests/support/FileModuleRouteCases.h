// The routes that send file modules' traces to syslog beside or instead of
// their files, with the plain file route for contrast: one table for every
// behaviour that follows the route.
#ifndef NORV_TESTS_FILEMODULEROUTECASES_H
#define NORV_TESTS_FILEMODULEROUTECASES_H

#include "pelmbaseutil/DebugMgrOptions.h"

namespace norv::testing
{

struct RouteCase
{
    const char *name;
    pelmbaseutil::FileModuleRoute route;
    // The module's file gets the traces.
    bool toFile;
    // The syslog collector gets them.
    bool toSyslog;
};

inline const RouteCase SyslogRouteCases[] = {
    {"File", pelmbaseutil::FileModuleRoute::File, true, false},
    {"FileAndSyslog", pelmbaseutil::FileModuleRoute::FileAndSyslog, true, true},
    {"Syslog", pelmbaseutil::FileModuleRoute::Syslog, false, true},
};

} // namespace norv::testing

#endif

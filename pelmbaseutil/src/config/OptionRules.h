// The rules that options must keep for InitDebugMgr to start a session, in
// one place: the settings (config/OptionSettings.cpp) turn away a value
// before it reaches them; these refuse what code set.
#ifndef PELMBASEUTIL_OPTIONRULES_H
#define PELMBASEUTIL_OPTIONRULES_H

#include "pelmbaseutil/DebugMgrOptions.h"

#include <string>

namespace pelmbaseutil
{

// Why options cannot start a session, as format/StartRefusal.h writes it
// ("maxOpenFiles 0: must be at least 1"); empty when they can. What is left
// to refuse is what only opening shows: a destination file or folder that
// cannot be opened.
std::string RefusalOf(const DebugMgrOptions &options);

} // namespace pelmbaseutil

#endif

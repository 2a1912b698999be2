// The names most unit tests give their kit, and what the kit derives from
// them.
#ifndef NORV_TESTS_KITTESTNAMES_H
#define NORV_TESTS_KITTESTNAMES_H

#include <string>

namespace norv::testing
{

inline const std::string ModuleName = "Mod";
inline const std::string SubModuleName = "Sub";
inline const std::string SubModuleKey = "Mod_Sub";
inline const std::string TraceName = "Mod Sub";

} // namespace norv::testing

#endif

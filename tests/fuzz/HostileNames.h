// File module names that try to leave the manager's folder or to confuse it.
#ifndef NORV_TESTS_HOSTILENAMES_H
#define NORV_TESTS_HOSTILENAMES_H

#include <cstddef>
#include <string>

namespace norv::fuzzing
{

extern const std::string HostileNames[];
extern const std::size_t HostileNameCount;

} // namespace norv::fuzzing

#endif

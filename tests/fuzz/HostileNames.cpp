/*
 * Supplies a fixed table of awkward file module names, with its length for callers that see only
 * the unsized declaration.
 */
#include "HostileNames.h"

#include <iterator>

namespace norv::fuzzing
{

using namespace std::string_literals;

// The s suffix keeps the characters after the embedded zero, which a conversion from a plain
// literal would lose.
const std::string HostileNames[] = {
    "..",
    ".",
    "../escaped",
    "../../escaped",
    "../../../escaped",
    "../../../../../../../../tmp/escaped",
    "/tmp/absolute",
    "/",
    "sub/folder",
    "sub\\folder",
    "./here",
    ".hidden",
    " ",
    "~",
    "$HOME",
    "nul\0byte/../../../x"s,
    "line\nfeed",
    "tab\there",
    "\x7f",
    "\xff\xfe",
    "%s%n%s",
    std::string(127, 'a'),
    std::string(128, 'b'),
    std::string(129, 'c'),
    std::string(300, 'd'),
    std::string(255, '.'),
    "default",
    "modules",
};

const std::size_t HostileNameCount = std::size(HostileNames);

} // namespace norv::fuzzing

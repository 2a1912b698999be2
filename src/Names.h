// Joins the kit's two names, as the registration key and as the trace sender.
#ifndef NORV_SRC_NAMES_H
#define NORV_SRC_NAMES_H

#include <string>

namespace norv
{

inline std::string JoinNames(const std::string &first, char separator, const std::string &second)
{
    // One sized construction that already holds the separator, then two
    // copies: cheaper than reserving and appending three times.
    std::string joined(first.size() + 1 + second.size(), separator);
    first.copy(joined.data(), first.size());
    second.copy(joined.data() + first.size() + 1, second.size());
    return joined;
}

} // namespace norv

#endif

// Joins the kit's two names, as the registration key and as the trace sender.
#ifndef NORV_SRC_NAMES_H
#define NORV_SRC_NAMES_H

#include <string>

namespace norv
{

inline std::string JoinNames(const std::string &first, char separator, const std::string &second)
{
    std::string joined;
    joined.reserve(first.size() + 1 + second.size());
    joined.append(first).append(1, separator).append(second);
    return joined;
}

} // namespace norv

#endif

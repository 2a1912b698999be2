// The process's file size limit (RLIMIT_FSIZE), which a forked child sets for
// the tests of files that reach it.
#ifndef NORV_TESTS_FILESIZELIMIT_H
#define NORV_TESTS_FILESIZELIMIT_H

#include <sys/resource.h>

namespace norv::testing
{

// Sets the soft limit to bytes (RLIM_INFINITY: none); false when it cannot.
inline bool SetFileSizeLimit(rlim_t bytes)
{
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

} // namespace norv::testing

#endif

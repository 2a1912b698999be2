// Waiting for something a test cannot be told about (a line reaching a file,
// a count changing) by looking again and again until a deadline.
#ifndef NORV_TESTS_WAITUNTIL_H
#define NORV_TESTS_WAITUNTIL_H

#include <chrono>
#include <thread>

namespace norv::testing
{

// True as soon as holds() is true; false when it still is not at deadline.
template <typename Predicate>
bool WaitUntil(std::chrono::steady_clock::time_point deadline, Predicate &&holds)
{
    while (!holds())
    {
        if (std::chrono::steady_clock::now() >= deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The deadline that is patience from now.
inline std::chrono::steady_clock::time_point
DeadlineIn(std::chrono::steady_clock::duration patience)
{
    return std::chrono::steady_clock::now() + patience;
}

} // namespace norv::testing

#endif

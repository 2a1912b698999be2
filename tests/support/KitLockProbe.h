// Tells whether a kit's lock is free, without blocking: a test that left it
// held would otherwise hang on its next call instead of failing.
#ifndef NORV_TESTS_KITLOCKPROBE_H
#define NORV_TESTS_KITLOCKPROBE_H

#include "KitPrivateAccess.h"

#include <norv/DebugKit.h>

#include <thread>

namespace norv::testing
{

struct TraceMutexMember
{
    using type = ACE_Thread_Mutex CDebugKit::*;
    friend type MemberPointer(TraceMutexMember);
};

template struct PrivateMemberAccess<TraceMutexMember, &CDebugKit::traceMutex>;

// True when another thread can take the kit's lock at once.
inline bool LockIsFree(CDebugKit &kit)
{
    ACE_Thread_Mutex &mutex = kit.*MemberPointer(TraceMutexMember{});
    bool free = false;
    std::thread probe(
        [&mutex, &free]
        {
            if (mutex.tryacquire() == 0)
            {
                free = true;
                mutex.release();
            }
        });
    probe.join();
    return free;
}

} // namespace norv::testing

#endif

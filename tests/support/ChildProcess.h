// Running a piece of a test in a child process of its own: for what must not
// happen to the test process itself (a crash, a resource limit) and for what
// happens across fork().
#ifndef NORV_TESTS_CHILDPROCESS_H
#define NORV_TESTS_CHILDPROCESS_H

#include <chrono>
#include <functional>
#include <string>

namespace norv::testing
{

struct ChildEnd
{
    // False when the child was still running at the deadline: it was killed.
    bool ended = false;
    // The exit status, when it exited; -1 when a signal ended it.
    int exitStatus = -1;
    // The signal that ended it, or 0.
    int signal = 0;
};

// Describes how the child ended, for test failure messages.
std::string Describe(const ChildEnd &end);

// False under AddressSanitizer: its allocator (in GCC 12's runtime) can be
// left locked by a fork while another thread of the parent allocates (the
// manager's flusher thread as it starts), and then the child waits for ever
// on its next use of that lock: a thread it starts, or exit() freeing what
// the test framework holds. The C library's allocator has no such trouble.
bool ChildMayUseTheAllocatorFreely();

// Forks; the child runs body and _exit()s with its result, without running
// the test process's atexit handlers or static destructors. The parent waits
// for it, at most for timeout, and kills it when that passes.
ChildEnd RunInChild(const std::function<int()> &body,
                    std::chrono::seconds timeout = std::chrono::seconds(120));

// Forks as RunInChild does, without waiting: the child's pid, for
// WaitForChild, or -1 when the fork failed. For children that run at once.
int StartInChild(const std::function<int()> &body);

// Waits for the child pid, at most for timeout, and kills it when that passes.
ChildEnd WaitForChild(int pid, std::chrono::seconds timeout = std::chrono::seconds(120));

} // namespace norv::testing

#endif

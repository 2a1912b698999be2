#include "ChildProcess.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <thread>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
// ThreadSanitizer ends a child of a multi-threaded process that starts a
// thread, which the fork tests do on purpose; it reads this at start-up.
extern "C" const char *__tsan_default_options()
{
    return "die_after_fork=0";
}
#endif
#endif

namespace
{
bool inForkedChild = false;
} // namespace

// LeakSanitizer's check at exit locks the sanitizer's allocator, which a
// fork can leave locked by a thread of the parent (GCC 12's runtime has no
// fork handler for it): a forked child that calls exit() would wait for ever.
// The children skip the check; the test process itself keeps it.
extern "C" __attribute__((visibility("default"))) int __lsan_is_turned_off()
{
    return inForkedChild ? 1 : 0;
}

namespace norv::testing
{

bool ChildMayUseTheAllocatorFreely()
{
#if defined(__SANITIZE_ADDRESS__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return false;
#else
    return true;
#endif
#else
    return true;
#endif
}

std::string Describe(const ChildEnd &end)
{
    if (!end.ended)
    {
        return "the child did not end before the deadline (killed)";
    }
    if (end.signal != 0)
    {
        return "the child was ended by signal " + std::to_string(end.signal);
    }
    return "the child exited with status " + std::to_string(end.exitStatus);
}

ChildEnd RunInChild(const std::function<int()> &body, std::chrono::seconds timeout)
{
    const int pid = StartInChild(body);
    if (pid < 0)
    {
        return ChildEnd{};
    }
    return WaitForChild(pid, timeout);
}

int StartInChild(const std::function<int()> &body)
{
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        inForkedChild = true;
        int status = 99;
        try
        {
            status = body();
        }
        catch (...)
        {
            status = 98;
        }
        ::_exit(status);
    }
    return pid;
}

ChildEnd WaitForChild(int pid, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    ChildEnd end;
    int status = 0;
    for (;;)
    {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
        {
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return end;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    end.ended = true;
    if (WIFEXITED(status))
    {
        end.exitStatus = WEXITSTATUS(status);
    }
    else if (WIFSIGNALED(status))
    {
        end.signal = WTERMSIG(status);
    }
    return end;
}

} // namespace norv::testing

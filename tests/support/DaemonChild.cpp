/*
 * Forks and executes a daemon with its standard streams redirected, and later ends and reaps it.
 * The child reports a failed setup only through its exit status: 126 for the parent check or
 * redirection, 125 for prepare, 127 for the exec.
 */
#include "DaemonChild.h"

#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace norv::testing
{

pid_t StartDaemonChild(const std::string &program, const char *const argv[],
                       const char *const envp[], const std::string &output,
                       const std::function<int()> &prepare)
{
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0)
    {
        throw std::system_error(errno, std::generic_category(), "fork for " + program);
    }
    if (child != 0)
    {
        return child;
    }
    // Stopped with the test process, also when that one is killed.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // A parent that died before prctl took effect sends no signal, so a changed parent pid ends
    // the child here.
    if (getppid() != parent)
    {
        _exit(126);
    }
    const int null = open("/dev/null", O_RDONLY);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (null < 0 || out < 0 || dup2(null, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0)
    {
        _exit(126);
    }
    // Runs after the redirection, so what prepare writes to descriptor 2 lands in the output file.
    if (prepare && prepare() != 0)
    {
        _exit(125);
    }
    if (envp != nullptr)
    {
        execve(program.c_str(), const_cast<char *const *>(argv), const_cast<char *const *>(envp));
    }
    else
    {
        execv(program.c_str(), const_cast<char *const *>(argv));
    }
    _exit(127);
}

void StopDaemonChild(pid_t child, std::chrono::seconds patience)
{
    kill(child, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (waitpid(child, nullptr, WNOHANG) == child)
        {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(child, SIGKILL);
    // Blocks without a deadline, since SIGKILL cannot be caught or ignored.
    waitpid(child, nullptr, 0);
}

} // namespace norv::testing

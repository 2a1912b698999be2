// A daemon of a test's own, started as a child that ends with the test
// process (also when that one is killed), with its standard input /dev/null
// and its output and errors appended to a file of the test's.
#ifndef NORV_TESTS_DAEMONCHILD_H
#define NORV_TESTS_DAEMONCHILD_H

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace norv::testing
{

// Forks and executes program with argv (and envp, or the test's environment
// when null). prepare, when set, runs in the child just before the exec,
// where only system calls are safe: 0 goes on, anything else ends the child
// with status 125. Everything the child uses must be made before the call.
// The child's pid; throws when the fork fails.
pid_t StartDaemonChild(const std::string &program, const char *const argv[],
                       const char *const envp[], const std::string &output,
                       const std::function<int()> &prepare = {});

// SIGTERM to the child, then SIGKILL when it has not ended within patience;
// returns once it has been reaped.
void StopDaemonChild(pid_t child, std::chrono::seconds patience = std::chrono::seconds(10));

} // namespace norv::testing

#endif

// A mount namespace of a forked child's own, whose mounts propagate nowhere,
// so that it can mount over system files (a tmpfs on /run, a resolv.conf of
// the test's) without the host seeing any of it. Works in a chroot too.
#ifndef NORV_TESTS_PRIVATEMOUNTS_H
#define NORV_TESTS_PRIVATEMOUNTS_H

namespace norv::testing
{

// In a forked child (it changes the process's namespace for good): 0, or the
// errno of the step that failed. Only system calls, so it is safe between
// fork and exec.
int EnterPrivateMountNamespace();

} // namespace norv::testing

#endif

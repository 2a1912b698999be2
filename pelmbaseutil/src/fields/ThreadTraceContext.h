// What the manager reads of the calling thread when a trace arrives: its
// context fields and its kernel thread id, kept together in one thread-local
// record so that a trace reads both with one thread-local read.
#ifndef PELMBASEUTIL_THREADTRACECONTEXT_H
#define PELMBASEUTIL_THREADTRACECONTEXT_H

#include "fields/TraceFieldList.h"

#include <sys/types.h>

namespace pelmbaseutil
{

class ContextFields;

struct ThreadTraceContext
{
    // The innermost scope's fields; empty outside any scope.
    TraceFieldList fields;
    // gettid(): asked of the kernel once per thread, and again in a forked
    // child.
    pid_t threadId = 0;
};

// The calling thread's fields and id.
ThreadTraceContext ThisThreadTraceContext();

// The calling thread's innermost scope, null outside any.
const ContextFields *ThreadFieldScope();
// Makes scope (null: none) the calling thread's innermost one.
void SetThreadFieldScope(const ContextFields *scope);

// In the child of a fork: the thread that forked has a new id there.
void ForgetThreadIdAfterFork();

} // namespace pelmbaseutil

#endif

// What the manager reads of the calling thread when a trace arrives: its
// context fields and its kernel thread id, kept together in one thread-local
// record so that a trace reads both with one thread-local read.
#ifndef PELMBASEUTIL_THREADTRACECONTEXT_H
#define PELMBASEUTIL_THREADTRACECONTEXT_H

#include "fields/TraceFieldList.h"

#include <sys/types.h>

namespace pelmbaseutil
{

class FieldScope;

struct ThreadTraceContext
{
    // The innermost scope's fields; empty outside any scope.
    TraceFieldList fields;
    // gettid(): asked of the kernel once per thread, and again in a forked
    // child.
    pid_t threadId = 0;
};

// The calling thread's record: trivial and zero at the start of every thread,
// so that reading it needs no initialisation guard. The initial-exec model
// makes the read one instruction instead of a call to __tls_get_addr, which
// was most of what the context cost a trace; the record is small enough for
// the static TLS room the C library keeps for a library loaded by dlopen.
struct ThreadTraceRecord
{
    // The innermost open scope (fields/FieldScope.h), null outside any.
    FieldScope *innermost;
    // Its fields in effect.
    TraceFieldList fields;
    pid_t threadId;
};
inline thread_local ThreadTraceRecord threadTraceRecord
    __attribute__((tls_model("initial-exec"))){};

// Asks the kernel for the calling thread's id and keeps it in its record.
pid_t LearnThisThreadId();

// The calling thread's fields and id.
inline ThreadTraceContext ThisThreadTraceContext()
{
    const ThreadTraceRecord &record = threadTraceRecord;
    return ThreadTraceContext{record.fields, __builtin_expect(record.threadId != 0, 1)
                                                 ? record.threadId
                                                 : LearnThisThreadId()};
}

// In the child of a fork: the thread that forked has a new id there.
void ForgetThreadIdAfterFork();

} // namespace pelmbaseutil

#endif

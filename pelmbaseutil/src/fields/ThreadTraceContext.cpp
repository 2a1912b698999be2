/*
 * Keeps the calling thread's record; no lock is needed, as no other thread's record is touched.
 */
#include "fields/ThreadTraceContext.h"

#include "fields/ContextFields.h"

#include <unistd.h>

namespace pelmbaseutil
{

pid_t LearnThisThreadId()
{
    threadTraceRecord.threadId = ::gettid();
    return threadTraceRecord.threadId;
}

const ContextFields *ThreadFieldScope()
{
    return threadTraceRecord.scope;
}

void SetThreadFieldScope(const ContextFields *scope)
{
    ThreadTraceRecord &record = threadTraceRecord;
    record.scope = scope;
    // Copies the view, so a trace need not follow scope.
    record.fields = scope != nullptr ? scope->List() : TraceFieldList();
}

void ForgetThreadIdAfterFork()
{
    // Zero makes the next ThisThreadTraceContext ask the kernel.
    threadTraceRecord.threadId = 0;
}

} // namespace pelmbaseutil

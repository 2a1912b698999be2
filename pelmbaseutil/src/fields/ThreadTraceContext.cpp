#include "fields/ThreadTraceContext.h"

#include "fields/ContextFields.h"

#include <unistd.h>

namespace pelmbaseutil
{

namespace
{

// Trivial and zero at the start of every thread: no initialisation guard on
// the trace path.
struct ThreadRecord
{
    const ContextFields *scope;
    TraceFieldList fields;
    pid_t threadId;
};

thread_local ThreadRecord threadRecord{};

} // namespace

ThreadTraceContext ThisThreadTraceContext()
{
    ThreadRecord &record = threadRecord;
    if (record.threadId == 0)
    {
        record.threadId = ::gettid();
    }
    return ThreadTraceContext{record.fields, record.threadId};
}

const ContextFields *ThreadFieldScope()
{
    return threadRecord.scope;
}

void SetThreadFieldScope(const ContextFields *scope)
{
    ThreadRecord &record = threadRecord;
    record.scope = scope;
    record.fields = scope != nullptr ? scope->List() : TraceFieldList();
}

void ForgetThreadIdAfterFork()
{
    threadRecord.threadId = 0;
}

} // namespace pelmbaseutil

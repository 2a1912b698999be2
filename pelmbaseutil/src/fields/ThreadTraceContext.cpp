#include "fields/ThreadTraceContext.h"

#include <unistd.h>

namespace pelmbaseutil
{

pid_t LearnThisThreadId()
{
    threadTraceRecord.threadId = ::gettid();
    return threadTraceRecord.threadId;
}

void ForgetThreadIdAfterFork()
{
    // Zero makes the next ThisThreadTraceContext ask the kernel.
    threadTraceRecord.threadId = 0;
}

} // namespace pelmbaseutil

// The RunLog family and the dispatcher with its hold-back queue.
#include <norv/DebugKit.h>

#include "FormatMessage.h"
#include "Names.h"
#include "PendingTrace.h"
#include "Registration.h"

#include "debugmgr/PelmDebugMgr.h"

#include <ace/Guard_T.h>

#include <bitset>
#include <cstdarg>
#include <string>
#include <utility>
#include <vector>

namespace norv
{
namespace
{

// Only the numbers 1 and 2 are error and warning; every other code, the
// digit characters included, is information.
PelmLogLevel ToPelmLogLevel(char levelCode)
{
    switch (levelCode)
    {
    case 1:
        return PELM_LOG_ERROR;
    case 2:
        return PELM_LOG_WARNING;
    default:
        return PELM_LOG_INFO;
    }
}

} // namespace

// The string is made from the buffer with its length: made from the
// characters alone, GCC copies them with an inline rep movsq, which is slow
// to start for the short texts that most traces are.
void CDebugKit::RunLog(char levelCode, const char *format, ...)
{
    // The string is made after va_end, so that an exception from it cannot
    // leave the argument list open.
    char buffer[FormatBufferSize];
    std::va_list arguments;
    va_start(arguments, format);
    const std::size_t length = FormatMessage(buffer, format, arguments);
    va_end(arguments);
    RunLog(std::string(buffer, length), levelCode, std::string());
}

void CDebugKit::RunLog(const std::string &fileModule, char levelCode, const char *format, ...)
{
    // The string is made after va_end, so that an exception from it cannot
    // leave the argument list open.
    char buffer[FormatBufferSize];
    std::va_list arguments;
    va_start(arguments, format);
    const std::size_t length = FormatMessage(buffer, format, arguments);
    va_end(arguments);
    RunLog(std::string(buffer, length), levelCode, fileModule);
}

void CDebugKit::RunLog(const std::string &message, char levelCode, const std::string &fileModule)
{
    RunLog_i(message, levelCode, fileModule, true);
}

std::string CDebugKit::GetDstFileModule(const std::string &fileModule) const
{
    return fileModule.empty() ? defaultFileModule : fileModule;
}

void CDebugKit::RunLog_i(const std::string &message, char levelCode, const std::string &fileModule,
                         bool runLogFlag)
{
    const PelmLogLevel level = ToPelmLogLevel(levelCode);

    if (!PelmDebugMgr::Instance()->IsInit())
    {
        PendingTrace record{message, level, fileModule};
        ACE_Guard<ACE_Thread_Mutex> guard(traceMutex);
        if (pendingTraces.size() < MaxPendingTraces)
        {
            pendingTraces.push_back(std::move(record));
        }
        return;
    }

    std::bitset<32> flags;
    std::bitset<32> mask;
    if (!selfRegistered.load() && RegisterIfUnknown(subModuleKey, flags, mask))
    {
        selfRegistered.store(true);
    }
    if (!PelmDebugMgr::Instance()->GetSubModuleInfo(subModuleKey, flags, mask))
    {
        return;
    }

    const auto deliver = [this, runLogFlag](const std::string &text, PelmLogLevel textLevel,
                                            const std::string &textFileModule)
    {
        const std::string destination = GetDstFileModule(textFileModule);
        const std::string traceName = JoinNames(moduleName, ' ', subModuleName);
        if (destination.empty())
        {
            PelmDebugMgr::Instance()->Trace(traceName, textLevel, text.c_str(), nullptr, false,
                                            runLogFlag);
        }
        else
        {
            PelmDebugMgr::Instance()->AppTrace(traceName, textLevel, text.c_str(), nullptr, false,
                                               runLogFlag, destination);
        }
    };

    {
        // Takes the records only once every one is delivered, and frees them
        // after the lock is released, before the current message goes out.
        std::vector<PendingTrace> delivered;
        ACE_Guard<ACE_Thread_Mutex> guard(traceMutex);
        if (!pendingTraces.empty())
        {
            for (const PendingTrace &record : pendingTraces)
            {
                deliver(record.message, record.level, record.fileModule);
            }
            delivered.swap(pendingTraces);
        }
    }
    deliver(message, level, fileModule);
}

} // namespace norv

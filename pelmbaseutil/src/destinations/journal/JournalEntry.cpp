#include "destinations/journal/JournalEntry.h"

#include "destinations/journal/JournalFieldName.h"
#include "destinations/syslog/SyslogPriority.h"
#include "fields/ThreadTraceContext.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>

namespace pelmbaseutil
{

namespace
{

// Called only when the redirect is not None, so anything but Rejected reads as unavailable.
std::string_view RedirectName(Redirect redirect)
{
    return redirect == Redirect::Rejected ? "rejected" : "unavailable";
}

} // namespace

JournalIdentity::JournalIdentity(std::string_view identifier, SyslogFacility facility)
    : identifier_(identifier.empty() ? std::string_view(program_invocation_short_name)
                                     : identifier),
      facility_(std::to_string(static_cast<int>(facility)))
{
    TakeThisProcessId();
}

void JournalIdentity::TakeThisProcessId()
{
    // Writes no terminating zero, hence the separate size; 24 characters hold any 64-bit number
    // with its sign, so the conversion cannot run out of room.
    char *const end =
        std::to_chars(processId_, processId_ + sizeof processId_, static_cast<long>(getpid())).ptr;
    processIdSize_ = static_cast<std::size_t>(end - processId_);
}

void AppendJournalField(std::string &out, std::string_view name, std::string_view value)
{
    out.append(name);
    AppendJournalValue(out, value);
}

void AppendJournalValue(std::string &out, std::string_view value)
{
    if (value.find('\n') == std::string_view::npos)
    {
        out += '=';
        out.append(value);
        out += '\n';
        return;
    }
    out += '\n';
    std::uint64_t size = value.size();
    // Lowest byte first on any machine: a value of 300 bytes gives 0x2c, 0x01 and six zero bytes.
    for (int byte = 0; byte < 8; ++byte)
    {
        out += static_cast<char>(size & 0xffU);
        size >>= 8;
    }
    out.append(value);
    out += '\n';
}

void AppendJournalEntry(std::string &out, const JournalIdentity &identity,
                        const TraceLineParts &parts)
{
    const char priority = static_cast<char>('0' + SyslogSeverity(parts.level));
    AppendJournalField(out, "PRIORITY", std::string_view(&priority, 1));
    AppendJournalField(out, "SYSLOG_FACILITY", identity.Facility());
    AppendJournalField(out, "SYSLOG_IDENTIFIER", identity.Identifier());
    AppendJournalField(out, "SYSLOG_PID", identity.ProcessId());
    AppendJournalField(out, "NORV_SENDER", parts.sender);
    if (!parts.fileModule.empty())
    {
        AppendJournalField(out, "NORV_FILE_MODULE", parts.fileModule);
    }
    if (parts.redirect != Redirect::None)
    {
        AppendJournalField(out, "NORV_REDIRECT", RedirectName(parts.redirect));
    }
    // 0: the manager's own line of the calling thread.
    const pid_t tid = parts.threadId != 0 ? parts.threadId : ThisThreadTraceContext().threadId;
    char threadId[24];
    char *const end =
        std::to_chars(threadId, threadId + sizeof threadId, static_cast<long>(tid)).ptr;
    AppendJournalField(out, "TID",
                       std::string_view(threadId, static_cast<std::size_t>(end - threadId)));
    for (const TraceField &field : parts.fields)
    {
        AppendJournalFieldName(out, field.name);
        AppendJournalValue(out, field.value);
    }
    AppendJournalField(out, "MESSAGE", parts.text);
}

} // namespace pelmbaseutil

/*
 * Builds the RFC 5424 form of a message and the default identity that its header shows. The header
 * and structured data are appended first and the text last, so under a bound it is the text that
 * gives way. The context fields have a limit of their own, which keeps them from taking all of the
 * text's room.
 */
#include "destinations/syslog/SyslogMessage.h"

#include <cerrno>
#include <string>

#include <unistd.h>

namespace pelmbaseutil
{

namespace
{

constexpr std::string_view kSenderParam = "sender";
constexpr std::string_view kFileModuleParam = "fileModule";
constexpr std::string_view kThreadIdParam = "tid";

// Any of these three bytes would end a name early or break the element's syntax.
bool IsSdNameByte(char c)
{
    return IsPrintUsAscii(c) && c != '=' && c != ']' && c != '"';
}

void AppendParam(std::string &out, std::string_view name, std::string_view value)
{
    out += ' ';
    out += name;
    out += "=\"";
    AppendSyslogValue(out, value);
    out += '"';
}

void AppendStructuredData(std::string &out, const SyslogIdentity &identity,
                          const SyslogRecord &record)
{
    out += '[';
    AppendSyslogField(out, identity.sdId, kMaxSyslogSdNameBytes, IsSdNameByte);
    AppendParam(out, kSenderParam, record.sender);
    if (!record.fileModule.empty())
    {
        AppendParam(out, kFileModuleParam, record.fileModule);
    }
    if (record.threadId != 0)
    {
        AppendParam(out, kThreadIdParam, std::to_string(record.threadId));
    }
    out += ']';
}

// The fields' element, within kMaxSyslogFieldsBytes when bounded.
void AppendFieldsElement(std::string &out, const SyslogIdentity &identity,
                         const SyslogRecord &record, bool bounded)
{
    // Without fields there must be no element at all, not one holding just its SD-ID.
    if (record.fields.empty())
    {
        return;
    }
    std::string element = "[";
    AppendSyslogField(element, identity.fieldsSdId, kMaxSyslogSdNameBytes, IsSdNameByte);
    // The size with only the bracket and SD-ID; a larger size at the end means that at least one
    // field went in.
    const std::size_t empty = element.size();
    std::string param;
    for (const TraceField &field : record.fields)
    {
        param.assign(1, ' ');
        // The placeholder is chosen here because an empty header field would otherwise come out as
        // "-".
        AppendSyslogField(param, field.name.empty() ? "_" : field.name, kMaxSyslogSdNameBytes,
                          IsSdNameByte);
        param += "=\"";
        AppendSyslogValue(param, field.value);
        param += '"';
        // The 1 is the closing bracket, added after the loop. If the limit were 100, an element of
        // 90 bytes would take a parameter of 9 but not one of 10.
        if (bounded && element.size() + param.size() + 1 > kMaxSyslogFieldsBytes)
        {
            break;
        }
        element += param;
    }
    if (element.size() > empty)
    {
        out += element;
        out += ']';
    }
}

} // namespace

SyslogIdentity DefaultSyslogIdentity()
{
    SyslogIdentity identity;
    // The zeroed extra byte keeps the name terminated even when gethostname truncates it. If the
    // call fails, the name stays empty and the message shows "-".
    char host[kMaxSyslogHostNameBytes + 1] = {};
    if (gethostname(host, sizeof host - 1) == 0)
    {
        identity.hostName = host;
    }
    identity.appName = program_invocation_short_name;
    // Read once, here: a forked child that keeps using this identity has to set its own id.
    identity.processId = static_cast<long>(getpid());
    return identity;
}

bool AppendSyslogMessage(std::string &out, const SyslogIdentity &identity,
                         const SyslogRecord &record, std::size_t maxBytes)
{
    // The caller's string may already hold other bytes, so the message's start is passed on for
    // the bound to count from.
    const std::size_t start = out.size();
    out += '<';
    out += std::to_string(SyslogPri(identity.facility, record.level));
    out += ">1 ";
    AppendRfc3339Time(out, record.time, identity.timeZone);
    out += ' ';
    AppendSyslogField(out, identity.hostName, kMaxSyslogHostNameBytes, IsPrintUsAscii);
    out += ' ';
    AppendSyslogField(out, identity.appName, kMaxSyslogAppNameBytes, IsPrintUsAscii);
    out += ' ';
    AppendSyslogField(out, std::to_string(identity.processId), kMaxSyslogProcIdBytes,
                      IsPrintUsAscii);
    out += " - ";
    AppendStructuredData(out, identity, record);
    AppendFieldsElement(out, identity, record, maxBytes != kNoSyslogMessageBound);
    return AppendSyslogText(out, start, record.text, maxBytes);
}

} // namespace pelmbaseutil

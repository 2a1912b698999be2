#include "destinations/syslog/SyslogLocalMessage.h"

namespace pelmbaseutil
{

namespace
{

constexpr std::string_view kFileModuleMark = " fileModule=\"";

bool IsTagByte(char c)
{
    return IsPrintUsAscii(c) && c != ':' && c != '[' && c != ']';
}

} // namespace

bool SendsLocalSyslogForm(SyslogFormat format, SyslogTransport transport)
{
    switch (format)
    {
    case SyslogFormat::Rfc3164Local:
        return true;
    case SyslogFormat::Rfc5424:
        return false;
    case SyslogFormat::Auto:
        break;
    }
    return FormOf(transport).localFormByDefault;
}

bool AppendSyslogLocalMessage(std::string &out, const SyslogIdentity &identity,
                              const SyslogRecord &record, std::size_t maxBytes)
{
    const std::size_t start = out.size();
    out += '<';
    out += std::to_string(SyslogPri(identity.facility, record.level));
    out += '>';
    AppendRfc3164Time(out, record.time, identity.timeZone);
    out += ' ';
    AppendSyslogField(out, identity.appName, kMaxSyslogAppNameBytes, IsTagByte);
    out += '[';
    out += std::to_string(identity.processId);
    out += "]: [";
    AppendSyslogValue(out, record.sender);
    if (!record.fileModule.empty())
    {
        out += kFileModuleMark;
        AppendSyslogValue(out, record.fileModule);
        out += '"';
    }
    out += ']';
    return AppendSyslogText(out, start, record.text, maxBytes);
}

} // namespace pelmbaseutil

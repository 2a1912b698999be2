/*
 * Builds the local form of a message and decides when it is used. The message is appended piece by
 * piece: priority, time, tag, bracketed sender, text, then context fields. The fields are
 * formatted before the text although they follow it, because their size decides how much room the
 * text gets.
 */
#include "destinations/syslog/SyslogLocalMessage.h"

#include "format/FieldPairs.h"

namespace pelmbaseutil
{

namespace
{

constexpr std::string_view kFileModuleMark = " fileModule=\"";
constexpr std::string_view kThreadIdMark = " tid=";

bool IsTagByte(char c)
{
    return IsPrintUsAscii(c) && c != ':' && c != '[' && c != ']';
}

// The fields' pairs as text lines write them (format/FieldPairs.h), names
// cut as PARAM-NAMEs and values as structured-data values are; when bounded,
// within kMaxSyslogFieldsBytes.
std::string FieldPairsOf(TraceFieldList fields, bool bounded)
{
    std::string pairs;
    std::string pair;
    for (const TraceField &field : fields)
    {
        // Each pair is built aside, so that a field goes in whole or not at all.
        pair.clear();
        AppendFieldPair(pair, field, kMaxSyslogSdNameBytes, kMaxSyslogSdValueInputBytes);
        if (bounded && pairs.size() + pair.size() > kMaxSyslogFieldsBytes)
        {
            // Stops instead of skipping: a shorter later field is left out too, even if it would
            // fit.
            break;
        }
        pairs += pair;
    }
    return pairs;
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
    // Facility user (1) at severity informational (6) gives 1 * 8 + 6 = 14, written <14>.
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
    if (record.threadId != 0)
    {
        out += kThreadIdMark;
        out += std::to_string(record.threadId);
    }
    out += ']';
    const bool bounded = maxBytes != kNoSyslogMessageBound;
    const std::string pairs = FieldPairsOf(record.fields, bounded);
    // With a bound of 300 and 40 bytes of pairs the text may reach byte 260. Pairs as long as the
    // bound give 0, where an unsigned subtraction could wrap to a huge bound. The unbounded value
    // passes unchanged, since subtracting from it would make it a real bound.
    const std::size_t textBound = !bounded                  ? maxBytes
                                  : maxBytes > pairs.size() ? maxBytes - pairs.size()
                                                            : 0;
    // The result speaks of the text alone; fields left out do not make it true.
    const bool cut = AppendSyslogText(out, start, record.text, textBound);
    out += pairs;
    return cut;
}

} // namespace pelmbaseutil

// The pieces that both forms of a syslog message are made of (SyslogMessage.h
// and SyslogLocalMessage.h): header fields, escaped values, and the text cut
// to fit a datagram.
#ifndef PELMBASEUTIL_SYSLOG_SYSLOGMESSAGEPARTS_H
#define PELMBASEUTIL_SYSLOG_SYSLOGMESSAGEPARTS_H

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace pelmbaseutil
{

inline constexpr std::size_t kNoSyslogMessageBound = std::numeric_limits<std::size_t>::max();

inline constexpr std::size_t kMaxSyslogSdValueInputBytes = 512;
// The most bytes AppendSyslogValue writes: each byte takes at most 4 (\xNN),
// and a cut value ends with "...".
inline constexpr std::size_t kMaxSyslogValueBytes =
    4 * kMaxSyslogSdValueInputBytes + std::string_view("...").size();

// The most bytes a trace's context fields take in a message with a bound (a
// datagram): the fields that would take them past it are left out, from the
// first that would on, so that the text keeps room.
inline constexpr std::size_t kMaxSyslogFieldsBytes = 3072;
// The most bytes the thread id takes, its blank and name included.
inline constexpr std::size_t kMaxSyslogThreadIdBytes = std::string_view(" tid=\"\"").size() + 20;

// PRINTUSASCII: 0x21 to 0x7e.
constexpr bool IsPrintUsAscii(char c)
{
    return c > 0x20 && c < 0x7f;
}

// A header field: cut to maxBytes, every byte that isAllowed refuses written
// as '_'; an empty field is the NILVALUE "-".
template <typename IsAllowed>
void AppendSyslogField(std::string &out, std::string_view value, std::size_t maxBytes,
                       IsAllowed isAllowed)
{
    value = value.substr(0, maxBytes);
    if (value.empty())
    {
        out += '-';
        return;
    }
    for (const char c : value)
    {
        out += isAllowed(c) ? c : '_';
    }
}

// A structured-data value: at most its first kMaxSyslogSdValueInputBytes
// bytes, cut before a UTF-8 sequence that would not fit and followed by "..."
// when cut; '"', '\' and ']' get a '\', control bytes are written as \xNN.
// So the value cannot end the '"' or ']' around it.
void AppendSyslogValue(std::string &out, std::string_view value);

// The text after the message's first start bytes, as the trace's parts hold
// it (the manager has cut its one trailing line feed already): escaped as
// file lines escape it, after a blank; nothing at all for an empty text.
// When maxBytes is bounded, the text is cut before the first character (an
// escape, a whole UTF-8 sequence, any other byte) that would take the message
// past it. Returns true when the text was cut.
bool AppendSyslogText(std::string &out, std::size_t start, std::string_view text,
                      std::size_t maxBytes);

} // namespace pelmbaseutil

#endif

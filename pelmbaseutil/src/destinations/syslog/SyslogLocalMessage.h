// One trace as the line that the C library's syslog(3) sends to the local
// syslog socket (the form of RFC 3164), which local collectors read with
// their default parsers:
//     <PRI>TIMESTAMP TAG[PID]: [SENDER] TEXT
//     <PRI>TIMESTAMP TAG[PID]: [SENDER fileModule="FILE MODULE"] TEXT
// for example
//     <14>Dec 22 15:04:05 shop[4711]: [ModA SubB fileModule="orders"] text
//
// - PRI: as in RFC 5424 messages (SyslogPriority.h).
// - TIMESTAMP: the record's time to the second in the identity's zone, as
//   syslog(3) writes it: "Mmm dd hh:mm:ss", the day padded with a blank
//   (SyslogTime.h). There is no host name: the collector adds its own.
// - TAG: the identity's APP-NAME, at most 48 bytes, every byte outside
//   PRINTUSASCII and every ':', '[' and ']' (which would end the tag early)
//   written as '_'; "-" when empty. PID: the process id.
// - The sender, and the file module of a trace that has one, in brackets:
//   each is written as a structured-data value of RFC 5424 messages is
//   ('"', '\' and ']' with a '\', control bytes as \xNN, at most 512 bytes
//   then "..."), so no sender can close the bracket or make a file module
//   of its own, and the text after the bracket cannot reach into it.
// - With LineOptions::threadId, " tid=<id>" closes the bracket:
//   "[ModA SubB tid=4712]", the kernel id of the thread that made the trace.
// - TEXT: as in RFC 5424 messages: escaped exactly as file lines escape it,
//   cut to a datagram's bound the same way; an empty text has no blank
//   before it.
// - Context fields: after the text, as text lines write them
//   (format/FieldPairs.h), " request_id=42 user=alice", except that a name
//   is cut to its first 32 bytes and a value to its first 512, each then
//   quoted with "..." after it. In a message with a bound they take at most
//   kMaxSyslogFieldsBytes, the fields from the first that would not fit on
//   left out, and the text is cut to leave them room.
#ifndef PELMBASEUTIL_SYSLOG_SYSLOGLOCALMESSAGE_H
#define PELMBASEUTIL_SYSLOG_SYSLOGLOCALMESSAGE_H

#include "destinations/syslog/SyslogMessage.h"
#include "destinations/syslog/SyslogTarget.h"

#include "pelmbaseutil/DebugMgrOptions.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmbaseutil
{

// The most bytes a local message can have ahead of its text, its blank
// included, besides its thread id (kMaxSyslogThreadIdBytes) and the context
// fields after it (kMaxSyslogFieldsBytes).
inline constexpr std::size_t kMaxSyslogLocalPrefixBytes =
    std::string_view("<191>").size() + kRfc3164TimeBytes + 1 + kMaxSyslogAppNameBytes + 1 +
    kMaxSyslogProcIdBytes + std::string_view("]: [ fileModule=\"\"] ").size() +
    2 * kMaxSyslogValueBytes;

// True when format sends the local form on transport: Rfc3164Local, or Auto
// on a unix socket.
bool SendsLocalSyslogForm(SyslogFormat format, SyslogTransport transport);

// Appends the record's local message to out, bounded as AppendSyslogMessage
// bounds its message (given at least kMaxSyslogLocalPrefixBytes). Returns
// true when the text was cut.
bool AppendSyslogLocalMessage(std::string &out, const SyslogIdentity &identity,
                              const SyslogRecord &record,
                              std::size_t maxBytes = kNoSyslogMessageBound);

} // namespace pelmbaseutil

#endif

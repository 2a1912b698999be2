// One trace as one RFC 5424 syslog message:
//     <PRI>1 TIMESTAMP HOSTNAME APP-NAME PROCID - [SD-ID sender="..." fileModule="..."] TEXT
// for example
//     <14>1 2026-12-22T15:04:05.123456+01:00 web1 shop 4711 - [trace@32473 sender="ModA SubB"] text
//
// - PRI: the facility * 8 + the severity of the level (SyslogPriority.h).
// - TIMESTAMP: the record's time (SyslogTime.h), in the identity's zone.
// - HOSTNAME (at most 255 bytes), APP-NAME (48) and PROCID (the process id)
//   are header fields: every byte outside PRINTUSASCII (0x21 to 0x7e, so
//   blanks too) is written as '_' and the field is cut to its length; an
//   empty field is the NILVALUE "-". MSGID is always "-".
// - Structured data: one element whose SD-ID (at most 32 bytes, the bytes of
//   a header field less '=', ']' and '"', which are written as '_' too) is
//   the identity's; its SD-PARAM "sender" carries the sender, and
//   "fileModule" the file module when there is one. A value is at most its
//   first 512 bytes, cut before a UTF-8 sequence that would not fit and
//   followed by "..." when cut. In a value, '"', '\' and ']' are escaped
//   with a '\' as RFC 5424 says, and control bytes are written as \xNN, as
//   file lines write a sender.
//   With LineOptions::threadId, the SD-PARAM "tid" follows with the kernel
//   id of the thread that made the trace.
// - Context fields (pelmbaseutil/TraceFields.h): a second element whose SD-ID
//   is the identity's fieldsSdId ("fields@32473"), with an SD-PARAM for each
//   field, in order:
//       [trace@32473 sender="ModA"][fields@32473 request_id="42" user="alice"]
//   Its PARAM-NAME is the field's name cut to its first 32 bytes, each byte
//   outside PRINTUSASCII and each '=', ']' and '"' written as '_', and "_"
//   for an empty name (so two names may come out the same, which RFC 5424
//   allows); its value is written as the sender's is. In a message with a
//   bound the element takes at most kMaxSyslogFieldsBytes: the fields from
//   the first that would not fit on are left out, and with none left there
//   is no element.
// - TEXT: the text as the trace's parts hold it (the manager has cut its one
//   trailing line feed already), escaped exactly as file lines escape it:
//   control bytes as \xNN, a line feed as a line feed and the continuation
//   indent. Other bytes, invalid UTF-8 included, are kept as they are;
//   there is no byte order mark, since the text need not be UTF-8.
//   An empty text has no MSG part (and no blank before it).
#ifndef PELMBASEUTIL_SYSLOG_SYSLOGMESSAGE_H
#define PELMBASEUTIL_SYSLOG_SYSLOGMESSAGE_H

#include "debugmgr/PelmDebugMgr.h"
#include "destinations/syslog/SyslogMessageParts.h"
#include "destinations/syslog/SyslogPriority.h"
#include "destinations/syslog/SyslogTime.h"
#include "fields/TraceFieldList.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace pelmbaseutil
{

// The documentation-reserved private enterprise number 32473.
inline constexpr std::string_view kDefaultSyslogSdId = "trace@32473";
inline constexpr std::string_view kDefaultSyslogFieldsSdId = "fields@32473";

// What every message of one process says about where it comes from.
struct SyslogIdentity
{
    SyslogFacility facility = kDefaultSyslogFacility;
    std::string hostName;
    std::string appName;
    long processId = 0;
    std::string sdId = std::string(kDefaultSyslogSdId);
    // The element of the context fields.
    std::string fieldsSdId = std::string(kDefaultSyslogFieldsSdId);
    TimeZone timeZone = TimeZone::Local;
};

// The facility user, this host's name (gethostname), the program's name
// (program_invocation_short_name), this process's id, the default SD-ID and
// local time.
SyslogIdentity DefaultSyslogIdentity();

// One trace; the views must outlive the call that builds its message.
struct SyslogRecord
{
    std::chrono::system_clock::time_point time;
    PelmLogLevel level = PELM_LOG_INFO;
    std::string_view sender;
    // Empty: the trace has no file module.
    std::string_view fileModule;
    std::string_view text;
    // The trace's context fields; the queue copies them with the rest.
    TraceFieldList fields = {};
    // 0: the message shows no thread id.
    pid_t threadId = 0;
};

inline constexpr std::size_t kMaxSyslogHostNameBytes = 255;
inline constexpr std::size_t kMaxSyslogAppNameBytes = 48;
inline constexpr std::size_t kMaxSyslogProcIdBytes = 128;
inline constexpr std::size_t kMaxSyslogSdNameBytes = 32;

// The most bytes a message can have ahead of its text, its blank included,
// besides its thread id and context fields (kMaxSyslogThreadIdBytes and
// kMaxSyslogFieldsBytes more).
inline constexpr std::size_t kMaxSyslogPrefixBytes =
    std::string_view("<191>1 ").size() + kMaxRfc3339TimeBytes + 1 + kMaxSyslogHostNameBytes + 1 +
    kMaxSyslogAppNameBytes + 1 + kMaxSyslogProcIdBytes + std::string_view(" - [").size() +
    kMaxSyslogSdNameBytes + std::string_view(" sender=\"\" fileModule=\"\"] ").size() +
    2 * kMaxSyslogValueBytes;

// Appends the record's message to out. When maxBytes is bounded, the message
// takes at most that many bytes (given at least kMaxSyslogPrefixBytes): the
// text is cut before the first character that would not fit, where a
// character is an escape (\xNN, or a line feed with its indent), a whole
// UTF-8 sequence, or any other single byte. Returns true when the text was
// cut.
bool AppendSyslogMessage(std::string &out, const SyslogIdentity &identity,
                         const SyslogRecord &record, std::size_t maxBytes = kNoSyslogMessageBound);

} // namespace pelmbaseutil

#endif

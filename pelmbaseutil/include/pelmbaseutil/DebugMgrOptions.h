// What the trace manager is started with: where its lines go, how files,
// lines and syslog messages are written, the levels and a settings file, in
// one group per destination; and the loader of the same settings from the
// environment. docs/trace-manager.md tells how the manager uses them.
#ifndef PELMBASEUTIL_DEBUGMGROPTIONS_H
#define PELMBASEUTIL_DEBUGMGROPTIONS_H

#include "debugmgr/PelmDebugMgr.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pelmbaseutil
{

// Where Trace writes its lines.
enum class TraceDestination
{
    StandardError,
    StandardOutput,
    Discard,
    File,
    // The syslog collector at DebugMgrOptions::syslog.target (see there).
    Syslog,
    // The systemd journal, by its native protocol on
    // /run/systemd/journal/socket: one entry a trace, with the trace's parts
    // as fields (docs/trace-manager.md). Its SYSLOG_IDENTIFIER and
    // SYSLOG_FACILITY are syslog.appName and syslog.facility.
    Journal
};

// Where AppTrace sends a file module's traces: its file, the syslog target as
// well, or the syslog target only (no file is opened then); or likewise the
// journal. The name rules are the same for every route. A trace that cannot
// reach its file goes to the default destination as always, unless that is
// the route's destination and the trace went there already.
enum class FileModuleRoute
{
    File,
    FileAndSyslog,
    Syslog,
    FileAndJournal,
    Journal
};

// Where a batched file gathers its lines (FileOptions::batchBuffer).
enum class BatchBufferKind
{
    Mapped,
    Memory
};

// The syslog facilities by their codes, named as syslog(3) names them.
enum class SyslogFacility : int
{
    Kern = 0,
    User = 1,
    Mail = 2,
    Daemon = 3,
    Auth = 4,
    Syslog = 5,
    Lpr = 6,
    News = 7,
    Uucp = 8,
    Cron = 9,
    Authpriv = 10,
    Ftp = 11,
    Local0 = 16,
    Local1 = 17,
    Local2 = 18,
    Local3 = 19,
    Local4 = 20,
    Local5 = 21,
    Local6 = 22,
    Local7 = 23
};

// The form of syslog messages (docs/trace-manager.md).
enum class SyslogFormat
{
    // The local form on a unix socket, RFC 5424 on UDP and TCP.
    Auto,
    // The line syslog(3) sends: "<14>Dec 22 15:04:05 shop[4711]: [ModA] hi".
    Rfc3164Local,
    // RFC 5424 with the sender and file module as structured data.
    Rfc5424
};

// How lines are written to files and the standard streams.
enum class LineFormat
{
    // "2026-12-22 15:04:05.123 [info] [ModA SubB] the text"
    Text,
    // One JSON object per line (docs/trace-manager.md).
    JsonLines
};

// The clock that time stamps show.
enum class TimeZone
{
    Local,
    Utc
};

// A level for the sub-modules whose registration key, "<module>_<sub-module>",
// matches pattern: the key itself, or a key with '*' wildcards that match any
// run of bytes ("Billing_*", "*_Audit"). When several match, the one with the
// most bytes other than '*' wins; of those with as many, the one with the
// fewest '*'; of those equal in both, the one set last. So a key's own
// pattern beats every wildcard, and "*" (the global minimum) loses to every
// other pattern. Runs of '*' count as one.
struct TraceLevelPattern
{
    std::string pattern;
    PelmLogLevel level = PELM_LOG_INFO;
};

// How files are written: the file modules' folder, permissions, batching,
// the bound of open files and rotation by size. The default destination's
// file (DebugMgrOptions::destinationFile) follows them too.
struct FileOptions
{
    // The folder where AppTrace writes "<file module>.log". It must exist: it
    // is not created. Empty means the current folder at start-up.
    std::string folder = ".";
    // The permissions of files the manager creates, less the process's umask
    // (0 to 0777: no set-user-ID, set-group-ID or sticky bit).
    unsigned mode = 0640;
    // 0: every line is written before Trace or AppTrace returns. Otherwise
    // each file gathers its lines in a buffer of at most this many bytes
    // (at most 64 MiB),
    // written when the next line would not fit, at once for an error line, on
    // FlushDebugMgr, at shut-down, at exit(), and at least every 100 ms (by the
    // next line or by a background thread that the manager starts for it); a
    // longer line is written on its own. Trace and AppTrace then return true
    // when the line is in the buffer; a failed write later is counted and
    // reported as for unbatched lines. What a crash of the process (abort, a
    // signal, SIGKILL, _exit) loses then: the lines buffered at that moment, at
    // most batchBytes and 100 ms of each file's lines, never an error line nor
    // a line before one. Standard output and standard error are never batched.
    std::size_t batchBytes = 0;
    // Where a batch is gathered. Mapped: in a shared mapping of a file of its
    // own beside the log, ".<name>.log.<pid>.batch", created as log files are;
    // a process that dies by any signal, SIGKILL included, or by _exit leaves
    // its whole lines there, and the next InitDebugMgr that uses the folder
    // (or "norv-trace --recover FOLDER") appends them to the log, after a line
    // that tells whose they were. When that file cannot be made, the buffer
    // is in memory. Another process that truncates the file costs the lines
    // of the batch it cut off, counted and told, and that file's batching
    // from then on; one that removes it, a new file. Memory: in the
    // process's heap, lost in a crash as said above.
    BatchBufferKind batchBuffer = BatchBufferKind::Mapped;
    // How many file modules may have their file open at once (at least 1).
    std::size_t maxOpenFiles = 64;
    // 0: files grow without bound. Otherwise a file that a write would take
    // past this size is first renamed to "<name>.log.1", the older ones moved
    // up to "<name>.log.<maxFiles>" (the oldest beyond that removed), and a
    // new "<name>.log" is started. A single write larger than this goes whole
    // into a new file. When the rename or the new open fails, lines keep
    // going to the file open until then, and renaming is tried again at most
    // once a second. Several processes may write and rotate one file: see
    // "Rotation" in docs/trace-manager.md.
    std::uint64_t maxFileBytes = 0;
    // How many renamed files maxFileBytes keeps (at most 1000); 0 keeps none.
    unsigned maxFiles = 5;
    // Where AppTrace sends a file module's traces.
    FileModuleRoute moduleRoute = FileModuleRoute::File;
};

// How lines are written to files and the standard streams, and the zone of
// every time stamp.
struct LineOptions
{
    LineFormat format = LineFormat::Text;
    // The zone of every time stamp, syslog messages' included. Local time is
    // that of the TZ the process has (the C library's local time).
    TimeZone timeZone = TimeZone::Local;
    // Text lines: the time to the microsecond ("15:04:05.123456").
    bool timeMicroseconds = false;
    // Text lines: the offset from UTC after the time ("15:04:05.123+01:00";
    // "14:04:05.123Z" in UTC).
    bool timeOffset = false;
    // 0 (the default), or up to 10000: each file and standard stream
    // destination keeps the last this many lines that the level filter drops,
    // composed, in a ring allocated at start-up; its next error line is
    // preceded by them, oldest first, each marked as a recent line ("[recent]"
    // after the time of a text line, "recent":true in a JSON line). Syslog
    // destinations keep none.
    std::size_t recentLines = 0;
    // The kernel id of the thread that made each trace (gettid) in text
    // lines, "[tid 4711]" after the level, and in syslog messages ("tid" in
    // the structured data, or in the local form's bracket). JSON lines
    // always have it, as "threadId".
    bool threadId = false;
};

// Where and how syslog messages go. Read when the destination is Syslog or
// FileOptions::moduleRoute is FileAndSyslog or Syslog; appName and facility
// also for the journal.
struct SyslogOptions
{
    // "unix:<path>" (a datagram socket), "udp:<host>:<port>",
    // "tcp:<host>:<port>", "tls:<host>:<port>" (syslog over TLS, with the
    // tls settings below), "relp:<host>:<port>" or "relp+tls:<host>:<port>"
    // (RELP: a trace counts as sent once the collector acknowledged it; with
    // TLS, the tls settings below); the host a name, an IPv4 address or an
    // IPv6 address in brackets.
    std::string target = "unix:/dev/log";
    SyslogFacility facility = SyslogFacility::User;
    // The messages' APP-NAME (the tag of the local form): at most 48
    // printable ASCII characters without blanks (InitDebugMgr refuses
    // others); empty: the program's name.
    std::string appName;
    // Auto: on a unix socket the line syslog(3) sends, which a local
    // collector's default parser reads (rsyslogd's imuxsock, syslog-ng, the
    // journal's /dev/log); RFC 5424 with structured data on UDP and TCP. Set
    // Rfc5424 for a local collector that parses RFC 5424 on its socket, to
    // keep the structured data.
    SyslogFormat format = SyslogFormat::Auto;
    // How many traces may wait to be sent (1 to 1000000); more are dropped.
    std::size_t queueLines = 10000;
    // A TLS target's server is always verified: its certificate must chain
    // to a certificate of tlsCaFile (a PEM file; empty: the system's trust
    // store) and name tlsPeerName (empty: the target's host; an IP address
    // is matched as one). tlsCertFile and tlsKeyFile, PEM files given both
    // or neither, are the client's certificate and key for a collector that
    // asks for one (mutual TLS).
    std::string tlsCaFile;
    std::string tlsPeerName;
    std::string tlsCertFile;
    std::string tlsKeyFile;
};

// Which traces are written.
struct LevelOptions
{
    // The global minimum: the least severe level still written for a sender
    // that no pattern matches. Less severe traces are dropped, and Trace and
    // AppTrace return true for them, except that AppTrace still returns false
    // for a refused file module name. The manager's own warnings (a file that
    // cannot be opened) obey it too.
    PelmLogLevel minimum = PELM_LOG_INFO;
    // Levels per sub-module over the global minimum, in the order they are
    // set; a pattern set again moves to the end. An empty pattern makes
    // InitDebugMgr fail.
    std::vector<TraceLevelPattern> patterns;
};

// At most burst traces of one sender in each interval (1 to 1000000 traces,
// 1 ms to 24 h) for the senders that pattern matches. A sender ("<module>
// <sub-module>") matches through its keys, the sender with each of its first
// 16 blanks made '_' in turn ("Billing Sub" has the key "Billing_Sub"; one
// without a blank is its own key), registered or not, so that a sender that
// floods is held whatever it registered; the patterns match and win as
// TraceLevelPattern's do, the most specific pattern matching any of the
// sender's keys. An empty pattern, or "*", is the limit of every sender that
// no other pattern matches.
//
// A sender's interval starts with its first trace and a new one with its
// first trace after the end, on the clock of the time stamps (to the
// millisecond; a clock set back by more than a second starts a new one). Traces over the burst are
// dropped (Trace and AppTrace return true for them) and counted; once the interval has ended (seen
// by that sender's next trace, by a check every 100 ms, and at the latest at shut-down or exit()),
// one warning line from the manager on each destination the held-back traces would have reached
// says how many:
//     ... [warning] [pelmbaseutil] rate limit: held back 123 traces of
//     "Billing Sub" in 1s
// A sender's traces to each file module are limited apart from its traces to
// the default destination and to other file modules.
struct TraceRateLimit
{
    std::string pattern;
    std::uint64_t burst = 0;
    std::chrono::milliseconds interval{0};
};

struct DebugMgrOptions
{
    TraceDestination destination = TraceDestination::StandardError;
    // The file Trace appends to, when destination is File. Its folder must
    // exist; the file itself obeys the same rules as a file module's.
    std::string destinationFile;
    FileOptions file;
    LineOptions line;
    SyslogOptions syslog;
    LevelOptions levels;
    // A crash report: InitDebugMgr installs handlers for SIGSEGV, SIGBUS,
    // SIGILL, SIGFPE and SIGABRT that write the batches still in memory, then
    // one error line on the default destination (standard error when that is
    // Syslog, Journal or Discard) naming the signal, the faulting address and the
    // thread, and a backtrace, and then hand the signal to the handler the
    // host had installed before, or to the default action, so that a core
    // dump and the exit status are what they would have been.
    // ShutdownDebugMgr gives the host's handlers back where the report's is
    // still in force; one the host installed over it since stays. See "The
    // crash report" in docs/trace-manager.md.
    bool crashReport = false;
    // Rate limits per sender, in the order they are set (see TraceRateLimit);
    // a pattern set again counts as the later. None: no sender is limited,
    // which costs a trace one load.
    std::vector<TraceRateLimit> rateLimit;
    // Error traces are limited only when this is on; otherwise they pass and
    // do not count.
    bool rateLimitErrors = false;

    // Empty, or a file of settings, one a line:
    //     # what this service traces
    //     destination = file:/var/log/billing/billing.log
    //     level = warning,Billing_*=info
    // InitDebugMgr reads it and applies its settings over these options (the
    // file has the last word); ReopenDebugMgr, and the first trace after
    // RequestReopenDebugMgr, read it again and set the levels anew: those
    // given here, then the file's level lines, so that editing the file and
    // sending SIGHUP changes the levels of a running program (levels changed
    // by SetTraceLevel meanwhile are replaced). The rate limits are set anew
    // the same way (rateLimit and rateLimitErrors given here, then the
    // file's rate_limit and rate_limit_errors lines); counts of senders
    // whose limit is unchanged go on. The other settings take
    // effect at start-up only. When the file cannot be read, InitDebugMgr
    // goes on without it and a reopen leaves the levels as they are, each
    // after one warning line. Without a settings file a reopen leaves the
    // levels alone.
    //
    // Syntax: "<setting> = <value>", blanks around either ignored; a line
    // whose first other character is '#' is a comment; blank lines are
    // skipped. The settings are the variables of
    // LoadDebugMgrOptionsFromEnvironment in lower case without NORV_TRACE_
    // ("max_open_files = 16"), all but NORV_TRACE_CONFIG; a setting given
    // twice counts as the later, except that level lines add up in order,
    // and so do rate_limit lines. A line that is not a setting, names no known setting or has a
    // value that cannot be used (an empty one too) is ignored, with one warning line that names the
    // file, the line number, the setting and why: an unknown one by its name only when that looks
    // like a setting's (at most 32 lower case letters, digits and '_'; anything else before a '='
    // may be a secret, say a line of base64), and never anything of a value, which in a file named
    // by mistake (a file of credentials) may be a secret ("ignoring
    // \"/etc/billing/trace.conf\" line 3, max_files: expected a whole number from 0 to 1000"; see
    // docs/trace-manager.md for the bound on how many warnings one read writes). The file is read
    // whole, at
    // most 64 KiB, with the same care as files of the manager: never blocking
    // on a FIFO, closed before a fork can copy its descriptor.
    std::string settingsFile;
};

// Overlays the settings of the environment on options, which hold the host's
// defaults, so that a deployment can set them without a change to the code:
//     pelmbaseutil::DebugMgrOptions options;   // the host's defaults
//     pelmbaseutil::LoadDebugMgrOptionsFromEnvironment(options);
//     pelmbaseutil::InitDebugMgr(options);
// Every variable is optional; an unset or empty one changes nothing.
//     NORV_TRACE_DESTINATION  stderr, stdout, discard, file:<path>, syslog,
//                             syslog:<target> or journal (destination,
//                             destinationFile, syslog.target)
//     NORV_TRACE_FOLDER       the folder of the file modules (file.folder)
//     NORV_TRACE_LEVEL        a global minimum and patterns, comma-separated,
//                             each "<level>" or "<pattern>=<level>" with the
//                             levels error, warning and info:
//                             "warning,Billing_*=info,Billing_Invoices=error"
//                             sets levels.minimum and adds to levels.patterns;
//                             blanks around each part are ignored
//     NORV_TRACE_FILE_MODE    octal permissions from 0 to 0777, such as 0640
//                             (file.mode)
//     NORV_TRACE_BATCH_BYTES  bytes, optionally with K, M or G (times 1024,
//                             1024^2, 1024^3), such as 64K (file.batchBytes)
//     NORV_TRACE_BATCH_BUFFER  mapped or memory (file.batchBuffer)
//     NORV_TRACE_MAX_OPEN_FILES  a whole number from 1 (file.maxOpenFiles)
//     NORV_TRACE_MAX_FILE_BYTES  bytes as for batchBytes (file.maxFileBytes)
//     NORV_TRACE_MAX_FILES    a whole number from 0 to 1000 (file.maxFiles)
//     NORV_TRACE_FORMAT       text or json (line.format)
//     NORV_TRACE_TIME         local or utc (line.timeZone)
//     NORV_TRACE_TIME_MICROSECONDS, NORV_TRACE_TIME_OFFSET
//                             true or false, also yes, no, on, off, 1, 0
//                             (line.timeMicroseconds, line.timeOffset)
//     NORV_TRACE_RECENT_LINES  a whole number from 0 to 10000
//                             (line.recentLines)
//     NORV_TRACE_THREAD_ID    a switch as above (line.threadId)
//     NORV_TRACE_SYSLOG_TARGET  unix:<path>, udp:<host>:<port>,
//                             tcp:<host>:<port>, tls:<host>:<port>,
//                             relp:<host>:<port> or relp+tls:<host>:<port>,
//                             checked as InitDebugMgr checks it
//                             (syslog.target)
//     NORV_TRACE_SYSLOG_FACILITY  kern, user, ..., local7 (syslog.facility)
//     NORV_TRACE_SYSLOG_APP_NAME  at most 48 printable ASCII characters
//                             without blanks (syslog.appName)
//     NORV_TRACE_SYSLOG_FORMAT  auto, local or rfc5424 (syslog.format)
//     NORV_TRACE_SYSLOG_QUEUE_LINES  a whole number from 1 to 1000000
//                             (syslog.queueLines)
//     NORV_TRACE_SYSLOG_TLS_CA_FILE, NORV_TRACE_SYSLOG_TLS_PEER_NAME,
//     NORV_TRACE_SYSLOG_TLS_CERT_FILE, NORV_TRACE_SYSLOG_TLS_KEY_FILE
//                             a file, a name (syslog.tlsCaFile,
//                             syslog.tlsPeerName, syslog.tlsCertFile,
//                             syslog.tlsKeyFile)
//     NORV_TRACE_FILE_MODULE_ROUTE  file, file+syslog, syslog,
//                             file+journal or journal (file.moduleRoute)
//     NORV_TRACE_CRASH_REPORT  a switch as above (crashReport)
//     NORV_TRACE_RATE_LIMIT   rate limits, comma-separated, each
//                             "<burst>/<interval>" or
//                             "<pattern>=<burst>/<interval>", the interval a
//                             whole number with ms, s, m or h:
//                             "200/5s,Billing_*=20/1s" adds to rateLimit
//                             (the one without a pattern for every sender)
//     NORV_TRACE_RATE_LIMIT_ERRORS  a switch (rateLimitErrors)
//     NORV_TRACE_CONFIG       a settings file (settingsFile), which
//                             InitDebugMgr reads over all of these
// A variable whose value cannot be used is ignored whole, and so is a
// variable named NORV_TRACE_ that is none of these: each gets one warning
// line on standard error (see docs/trace-manager.md for how many one call
// writes, and how much of a value), an unknown variable by its name only
// (at most 64 bytes of it).
// Returns false when anything was ignored. Reads the environment with
// secure_getenv, so call it before threads that change the environment
// start; InitDebugMgr itself never reads the environment.
//
// A process in secure execution (getauxval(AT_SECURE): set-user-ID,
// set-group-ID, or with file capabilities) ignores every NORV_TRACE_
// variable, since its environment is its caller's, who must not choose where
// a privileged process writes, with what permissions, nor which file it reads
// and echoes: one warning line says so when there is any, and the result is
// false then. Such a host sets its options in code, or names a settings file
// that only it can change.
PELM_DEBUGMGR_API bool LoadDebugMgrOptionsFromEnvironment(DebugMgrOptions &options);

// One variable that LoadDebugMgrOptionsFromEnvironment reads.
struct DebugMgrSetting
{
    // "NORV_TRACE_MAX_OPEN_FILES"; a settings file's key is the same in lower
    // case without NORV_TRACE_ ("max_open_files").
    std::string variable;
    // What a usable value looks like: "a whole number from 1".
    std::string expected;
};

// Every variable that LoadDebugMgrOptionsFromEnvironment reads, in the order
// above, NORV_TRACE_CONFIG last: for a program's --help, so that what it
// lists is what the manager reads.
PELM_DEBUGMGR_API std::vector<DebugMgrSetting> DebugMgrSettings();

} // namespace pelmbaseutil

#endif

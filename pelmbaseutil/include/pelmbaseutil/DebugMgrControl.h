// Start-up, shut-down and control of the stand-in trace manager. The six
// members that the debug kit calls are declared in debugmgr/PelmDebugMgr.h;
// this header is for the host program that owns the manager's life.
//
// Lines. Each trace is one line:
//     2026-12-22 15:04:05.123 [info] [ModA SubB] the text
// local time to the millisecond, the level ("error", "warning" or "info"), the
// sender (Trace's first argument) and the text, less one trailing line feed; a
// null text is empty. No trace can make a line that looks like another's:
// control bytes in the sender and the text (and DEL) are written as \xNN (two
// lower-case hex digits), except that a line feed inside the text ends the
// line and the next one starts with four blanks, so a multi-line text stays
// readable and every trace line still starts with its time stamp. Levels
// outside the known range count as the nearest known one.
//
// Line formats and time. DebugMgrOptions::timeZone Utc writes UTC instead of
// local time; timeMicroseconds and timeOffset give text lines six digits of
// the fraction and the offset ("2026-12-22 15:04:05.123456+01:00", "...Z" in
// UTC). With LineFormat::JsonLines each line is one JSON object:
//     {"time":"2026-12-22T15:04:05.123456+01:00","level":"info","sender":"ModA","text":"hi"}
// the time always RFC 3339 with microseconds and offset; "fileModule" follows
// "sender" in a file module's lines, and in a redirected line (see below)
// with "fileModuleState":"rejected" or "unavailable" after it. Strings are
// valid UTF-8 whatever the bytes: well-formed UTF-8 is written as it is, '"'
// and '\' as \" and \\, line feed, carriage return, tab, backspace and form
// feed as \n, \r, \t, \b and \f, other control bytes and DEL as \u00NN, and
// every byte that is not part of well-formed UTF-8 as \u00NN of its value
// (\u0080 to \u00ff), which therefore always means that one byte, never the
// character. The manager's own lines take the same format.
//
// The journal. When the default destination is standard error and, at
// start-up, JOURNAL_STREAM ("<device>:<inode>", set by systemd) names the
// file that standard error is, every physical line there (a continuation
// line too) starts with the sd-daemon prefix of its level, "<3>", "<4>" or
// "<6>", so that the journal keeps the levels.
//
// Syslog. With TraceDestination::Syslog, Trace sends to the collector at
// DebugMgrOptions::syslogTarget; with fileModuleRoute FileAndSyslog or
// Syslog, AppTrace sends a file module's traces there too, or only there.
// Each trace is one message, in the form of syslogFormat. By default a unix
// socket (the default target "unix:/dev/log") gets the line syslog(3)
// sends, which rsyslogd, syslog-ng and the journal read with their default
// parsers:
//     <14>Dec 22 15:04:05 shop[4711]: [ModA fileModule="orders"] hi
// and UDP and TCP get RFC 5424 with structured data:
//     <14>1 2026-12-22T15:04:05.123456+01:00 web1 shop 4711 - [trace@32473 sender="ModA"
//         fileModule="orders"] hi
// (each one line)
// PRI the facility * 8 + err (3), warning (4) or info (6); the time in
// timeZone (the local form: to the second, "Mmm dd hh:mm:ss" with the day
// padded by a blank, and no host name, which the collector adds); this
// host's name; syslogAppName (default the program's name), the local form's
// tag; the process id; MSGID "-"; one structured-data element "trace@32473"
// (the documentation-reserved enterprise number) whose "sender" is the
// sender and "fileModule" the file module of an AppTrace that travels (a
// redirected trace has none and starts its text with the marker text lines
// show). The local form carries the same two values in brackets at the
// start of its message, "[<sender>]" or "[<sender> fileModule="<name>"]". In
// header fields every byte outside 0x21 to 0x7e is written '_' (in the
// local form's tag ':', '[' and ']' too); in a value, '"', '\' and ']' get a
// '\' and control bytes are \xNN, and a value is cut after 512 bytes
// (followed by "..."), so no sender can close its bracket or forge a file
// module; the text is escaped exactly as in text lines, so one trace is
// always one message. TCP frames messages by octet counting (RFC 6587,
// "<length> <message>") and sends texts whole, so the collector must take
// messages that long (rsyslogd: global(maxMessageSize=...)); UDP and unix
// sockets send one datagram per message of at most 8096 bytes, a longer text
// cut before the character (an escape, a UTF-8 sequence) that would pass
// that. InitDebugMgr returns false for a target it cannot parse or a
// syslogFormat that is none of the three; a collector that is not there yet
// is no error.
//
// A trace to syslog costs the caller a copy into a bounded queue: a thread of
// the manager, started by the first such trace, sends from there, connects
// when it can and tries again after 100 ms, doubling up to 10 s. The queue
// holds syslogQueueLines traces in a ring of 16 MiB; a trace that finds it
// full is dropped, counted, and Trace or AppTrace returns false for it; once
// the collector takes messages again, one warning message from the sender
// "pelmbaseutil" follows the queued ones:
//     syslog: lost 80 trace lines since <time of the first>: the queue to
//     <target> was full
// A message counts as sent once the kernel took it: plain TCP cannot promise
// delivery across a collector restart (what the kernel held for the old
// connection is lost, unseen), nor can a UDP collector that is down; a
// stream that the collector closes is noticed before the next write, and
// what the collector sends back is read and ignored. The first failure to
// reach the collector, and the first after each recovery, is one warning on
// standard error that names the target and the system's error.
// ShutdownDebugMgr, and exit(), give the thread at most 2 s to send what is
// queued (at a shut-down a TCP connection is then half-closed and kept until
// the collector closes it, within the same bound; at exit() the process's end
// closes it, so what the collector sent back and was not read yet can make
// the kernel reset it; a host name is looked up on a thread of its own, so
// the bound holds whatever the resolver does); what is left is
// counted as lost, and a shut-down, or exit(), says how many on standard
// error in one line. FlushDebugMgr waits as long for the queue, and leaves
// what is still queued then (DestinationStats::linesQueued); flushes on
// several threads wait side by side, and a shut-down ends their wait. A
// forked child sends only its own traces, from a thread of its own, with its
// own process id.
//
// Destinations. Trace writes to the default destination, AppTrace to the file
// "<file module>.log" in the file-module folder. Files are opened relative to
// a descriptor of their folder taken at start-up (a folder that cannot be
// opened then is tried again at most once a second), for appending, created
// with DebugMgrOptions::fileMode, never through a symbolic link, and only when
// they are a regular file with one link: a symbolic link, FIFO, device or
// hard-linked file at the name is refused. File descriptors are closed on
// exec. Two file modules whose names reach one file (on a case-insensitive
// file system, or the default destination's own file) write through one
// writer, so their lines keep their order.
//
// A file module name is refused unless it is a plain file name: 1 to 128
// bytes, not starting with '.', without '/', '\' or control characters. Its
// trace then goes to the default destination with the name quoted in front,
//     ... [info] [ModA SubB] [file module rejected: "../x"] the text
// and AppTrace returns false. The quoted name (at most its first 128 bytes,
// then "...") has every byte outside printable ASCII and every '\' and '"'
// written as \xNN. A file module whose file cannot be opened sends its traces
// the same way, marked [file module unavailable: "<name>"], after one warning
//     ... [warning] [pelmbaseutil] cannot open file module "<name>": "<reason>";
//     its traces go to the default destination until it opens
// (one line); the open is tried again at most once a second, at no cost to
// the traces in between, and the warning comes again only after the file has
// opened once more.
//
// Durability. By default every line reaches the kernel with one write(2)
// before Trace or AppTrace returns (no fsync: the page cache outlives a crash
// of the process), so abort(), a signal, SIGKILL or _exit() loses no line
// already traced, and several processes may append to one file without
// tearing each other's lines. With DebugMgrOptions::batchBytes, see there.
//
// Results and losses. Trace and AppTrace return false when their line did not
// reach its destination: the manager is not initialised, the file module name
// is refused, its file cannot be opened (the line went to the default
// destination), the write failed, or the syslog queue turned it away (for a
// file module that travels to its file and syslog: either failed). Lines
// dropped for their level return true. A line whose write fails is counted as
// lost; when a destination starts failing, one warning line says so on the
// default destination (on standard error when the default destination is the
// one failing), and the first line written to it after that is preceded by
// one that says how many lines were lost and since when:
//     ... [warning] [pelmbaseutil] 314 lines to billing.log were lost since
//     2026-12-22 15:04:05.123 (write: No space left on device)
// These two are written whatever the minimum level; GetDebugMgrStats() counts
// per destination.
//
// No trace ends its host. A write that would take a file past the process's
// file size limit (RLIMIT_FSIZE, read whenever the file is opened) is not
// started: its lines are lost and told as above ("File too large"), and no
// SIGXFSZ is raised, no line cut. The size is checked before the write, so
// this holds for one writing process, and for several with maxFileBytes,
// whose lock covers the check; other processes appending meanwhile can
// still take the file past the limit. Standard output and standard error that are
// a pipe or socket at start-up (or at a reopen) are written so that a reader
// that has gone raises no SIGPIPE: the write fails ("Broken pipe") and is
// counted and told; a SIGPIPE the host had pending stays pending. On a pipe
// that costs two system calls a line (sockets: none).
//
// Open files. At most DebugMgrOptions::maxOpenFiles file modules have their
// file open at once; the least recently written is closed and opened again by
// its name when it is next written (while every open one is being written at
// that very moment, the bound is passed for that moment). Opens run under no
// lock that another destination's traces need, and never wait for a FIFO or
// device.
//
// Rotation. A file is opened again by its name when the file at its name is
// no longer the one it has open (renamed or removed; checked at most once a
// second, by the next write), on ReopenDebugMgr(), and on the first trace
// after RequestReopenDebugMgr(). With DebugMgrOptions::maxFileBytes, see there.
// Rotation by size is shared by every process that writes the file, a forked
// child too: each write takes a lock of the file at its name (flock(2)),
// under which the writer first opens the file at the name when another one
// has renamed the open file, then compares the file's size with the limit,
// renames and writes. So no line is lost to rotation, and only a single write
// larger than the limit passes it. A writer that cannot open or lock the file
// at its name writes to the file it has open; a process stopped in the middle
// of a write holds up the others' writes to that file. The lock and the look
// at the name cost about three system calls a write (with batchBytes, a
// batch); without maxFileBytes nothing is locked.
//
// Levels. Each trace is written when its level is at least as severe as the
// level in force for its sender: the level of the most specific pattern that
// matches the sub-module's registration key (SetTraceLevel), else the global
// minimum (DebugMgrOptions::minimumLevel, or the pattern "*"). A trace names
// its sender "<module> <sub-module>", the key is "<module>_<sub-module>", and
// names may hold blanks: the manager takes a sender's keys from those
// registered (RegSubModuleInfo), trying each of the sender's first 16 blanks
// as the end of the module name. When more than one registered key fits ("A
// B C" is the sender of "A_B C" and of "A B_C"), the trace is written if the
// level of any of them lets it through. A sender without a registered key
// follows the global minimum, and so do the manager's own lines.
//
// Settings without code. LoadDebugMgrOptionsFromEnvironment sets options from
// NORV_TRACE_* variables, and DebugMgrOptions::settingsFile names a file of
// the same settings that InitDebugMgr reads over them and that a reopen reads
// again for its levels; see there. A value that cannot be used is ignored,
// with one warning line on standard error that names it, its value (at most
// its first 32 bytes, escaped as a quoted file module name is, then "...")
// and what was expected:
//     ... [warning] [pelmbaseutil] ignoring NORV_TRACE_MAX_FILES="ten":
//     expected a whole number from 0 to 1000
// (one line). One read of the environment or of a settings file writes at
// most 5 such warnings, and then one line that says how many more there were:
//     ... [warning] [pelmbaseutil] 812 more warnings about the settings file
//     "/etc/billing/trace.conf" not written
// (one line).
//
// Threads and processes. Every function here and every member of PelmDebugMgr
// may be called from any thread at any time, also while another thread starts
// or shuts down the manager; Trace and AppTrace calls that begin after a
// shut-down return false. A shut-down sleeps until the traces still running
// have finished, so a trace blocked on its destination (standard error into a
// full pipe) holds it up; never shut down from a signal handler. After fork()
// the child may trace, flush and shut down; it writes to the same files (with
// maxFileBytes it opens them again first, for a lock of its own), and lines
// the parent had buffered are written by the parent only.
#ifndef PELMBASEUTIL_DEBUGMGRCONTROL_H
#define PELMBASEUTIL_DEBUGMGRCONTROL_H

#include "debugmgr/PelmDebugMgr.h"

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
    // The syslog collector at DebugMgrOptions::syslogTarget (see there).
    Syslog
};

// Where AppTrace sends a file module's traces: its file, the syslog target as
// well, or the syslog target only (no file is opened then). The name rules
// are the same for every route. A trace that cannot reach its file goes to the
// default destination as always, unless that is Syslog and the trace went
// there already.
enum class FileModuleRoute
{
    File,
    FileAndSyslog,
    Syslog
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

// The form of syslog messages (see the top of this header).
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
    // One JSON object per line (see the top of this header).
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

struct DebugMgrOptions
{
    TraceDestination destination = TraceDestination::StandardError;
    // The file Trace appends to, when destination is File. Its folder must
    // exist; the file itself obeys the same rules as a file module's.
    std::string destinationFile;
    // The folder where AppTrace writes "<file module>.log". It must exist: it
    // is not created. Empty means the current folder at start-up.
    std::string fileModuleFolder = ".";
    // The global minimum: the least severe level still written for a sender
    // that no pattern of levelPatterns matches. Less severe traces are
    // dropped, and Trace and AppTrace return true for them, except that
    // AppTrace still returns false for a refused file module name. The
    // manager's own warnings (a file that cannot be opened) obey it too.
    PelmLogLevel minimumLevel = PELM_LOG_INFO;
    // Levels per sub-module over the global minimum, in the order they are
    // set; a pattern set again moves to the end. An empty pattern makes
    // InitDebugMgr fail.
    std::vector<TraceLevelPattern> levelPatterns;
    // The permissions of files the manager creates, less the process's umask.
    unsigned fileMode = 0640;
    // 0: every line is written before Trace or AppTrace returns. Otherwise
    // each file gathers its lines in a buffer of at most this many bytes,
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
    // How many file modules may have their file open at once (at least 1).
    std::size_t maxOpenFiles = 64;
    // 0: files grow without bound. Otherwise a file that a write would take
    // past this size is first renamed to "<name>.log.1", the older ones moved
    // up to "<name>.log.<maxFiles>" (the oldest beyond that removed), and a
    // new "<name>.log" is started. A single write larger than this goes whole
    // into a new file. When the rename or the new open fails, lines keep
    // going to the file open until then, and renaming is tried again at most
    // once a second. Several processes may write and rotate one file: see
    // Rotation above.
    std::uint64_t maxFileBytes = 0;
    // How many renamed files maxFileBytes keeps; 0 keeps none.
    unsigned maxFiles = 5;

    // The format of the lines written to files and the standard streams.
    LineFormat lineFormat = LineFormat::Text;
    // The zone of every time stamp, syslog messages' included. Local time is
    // that of the TZ the process has (the C library's local time).
    TimeZone timeZone = TimeZone::Local;
    // Text lines: the time to the microsecond ("15:04:05.123456").
    bool timeMicroseconds = false;
    // Text lines: the offset from UTC after the time ("15:04:05.123+01:00";
    // "14:04:05.123Z" in UTC).
    bool timeOffset = false;

    // Where syslog messages go: "unix:<path>" (a datagram socket),
    // "udp:<host>:<port>" or "tcp:<host>:<port>" (the host a name, an IPv4
    // address or an IPv6 address in brackets). Read when destination is
    // Syslog or fileModuleRoute is not File.
    std::string syslogTarget = "unix:/dev/log";
    SyslogFacility syslogFacility = SyslogFacility::User;
    // The messages' APP-NAME (the tag of the local form); empty: the
    // program's name.
    std::string syslogAppName;
    // Auto: on a unix socket the line syslog(3) sends, which a local
    // collector's default parser reads (rsyslogd's imuxsock, syslog-ng, the
    // journal's /dev/log); RFC 5424 with structured data on UDP and TCP. Set
    // Rfc5424 for a local collector that parses RFC 5424 on its socket, to
    // keep the structured data.
    SyslogFormat syslogFormat = SyslogFormat::Auto;
    // How many traces may wait to be sent (1 to 1000000); more are dropped.
    std::size_t syslogQueueLines = 10000;
    // Where AppTrace sends a file module's traces.
    FileModuleRoute fileModuleRoute = FileModuleRoute::File;

    // Empty, or a file of settings, one a line:
    //     # what this service traces
    //     destination = file:/var/log/billing/billing.log
    //     level = warning,Billing_*=info
    // InitDebugMgr reads it and applies its settings over these options (the
    // file has the last word); ReopenDebugMgr, and the first trace after
    // RequestReopenDebugMgr, read it again and set the levels anew: those
    // given here, then the file's level lines, so that editing the file and
    // sending SIGHUP changes the levels of a running program (levels changed
    // by SetTraceLevel meanwhile are replaced). The other settings take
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
    // twice counts as the later, except that level lines add up in order. A
    // line that is not a setting, names no known setting or has a value that
    // cannot be used (an empty one too) is ignored, with one warning line
    // that names the file, the line number and the setting: an unknown one
    // by its name only when that looks like a setting's (at most 32 lower
    // case letters, digits and '_'; anything else before a '=' may be a
    // secret, say a line of base64), never its value, and a bad value by at
    // most its first 32 bytes (see the top of this header for the bound on
    // how many warnings one read writes). The file is read whole, at
    // most 64 KiB, with the same care as files of the manager: never blocking
    // on a FIFO, closed before a fork can copy its descriptor.
    std::string settingsFile;
};

// Initialises the manager with options. Returns true when this call
// initialised it; false when it was already initialised (nothing changes,
// nothing is said), or when it refuses to start: an option is out of range,
// or the destination file or its folder cannot be opened (it stays not
// initialised). A refusal is said once on standard error, in the manager's
// format, naming the option, its value and the reason, the system's error
// where there is one:
//     ... [warning] [pelmbaseutil] cannot start: destinationFile
//     "/srv/missing/billing.log": cannot open the folder /srv/missing: No
//     such file or directory
// (one line), and GetDebugMgrStats().startError keeps the reason (the text
// after "cannot start: ") until the next start.
PELM_DEBUGMGR_API bool InitDebugMgr(const DebugMgrOptions &options = DebugMgrOptions());

// Overlays the settings of the environment on options, which hold the host's
// defaults, so that a deployment can set them without a change to the code:
//     pelmbaseutil::DebugMgrOptions options;   // the host's defaults
//     pelmbaseutil::LoadDebugMgrOptionsFromEnvironment(options);
//     pelmbaseutil::InitDebugMgr(options);
// Every variable is optional; an unset or empty one changes nothing.
//     NORV_TRACE_DESTINATION  stderr, stdout, discard, file:<path>, syslog
//                             or syslog:<target> (destination,
//                             destinationFile, syslogTarget)
//     NORV_TRACE_FOLDER       the folder of the file modules (fileModuleFolder)
//     NORV_TRACE_LEVEL        a global minimum and patterns, comma-separated,
//                             each "<level>" or "<pattern>=<level>" with the
//                             levels error, warning and info:
//                             "warning,Billing_*=info,Billing_Invoices=error"
//                             sets minimumLevel and adds to levelPatterns;
//                             blanks around each part are ignored
//     NORV_TRACE_FILE_MODE    octal permissions from 0 to 0777, such as 0640
//     NORV_TRACE_BATCH_BYTES  bytes, optionally with K, M or G (times 1024,
//                             1024^2, 1024^3), such as 64K (batchBytes)
//     NORV_TRACE_MAX_OPEN_FILES  a whole number from 1 (maxOpenFiles)
//     NORV_TRACE_MAX_FILE_BYTES  bytes as for batchBytes (maxFileBytes)
//     NORV_TRACE_MAX_FILES    a whole number from 0 to 1000 (maxFiles)
//     NORV_TRACE_FORMAT       text or json (lineFormat)
//     NORV_TRACE_TIME         local or utc (timeZone)
//     NORV_TRACE_TIME_MICROSECONDS, NORV_TRACE_TIME_OFFSET
//                             true or false, also yes, no, on, off, 1, 0
//                             (timeMicroseconds, timeOffset)
//     NORV_TRACE_SYSLOG_TARGET  unix:<path>, udp:<host>:<port> or
//                             tcp:<host>:<port>, checked as InitDebugMgr
//                             checks it (syslogTarget)
//     NORV_TRACE_SYSLOG_FACILITY  kern, user, ..., local7 (syslogFacility)
//     NORV_TRACE_SYSLOG_APP_NAME  at most 48 printable ASCII characters
//                             without blanks (syslogAppName)
//     NORV_TRACE_SYSLOG_FORMAT  auto, local or rfc5424 (syslogFormat)
//     NORV_TRACE_SYSLOG_QUEUE_LINES  a whole number from 1 to 1000000
//                             (syslogQueueLines)
//     NORV_TRACE_FILE_MODULE_ROUTE  file, file+syslog or syslog
//                             (fileModuleRoute)
//     NORV_TRACE_CONFIG       a settings file (settingsFile), which
//                             InitDebugMgr reads over all of these
// A variable whose value cannot be used is ignored whole, and so is a
// variable named NORV_TRACE_ that is none of these: each gets one warning
// line on standard error (see the top of this header for how many one call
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

// Sets the least severe level still written for the sub-modules whose
// registration key matches pattern (see TraceLevelPattern; "*" sets the
// global minimum). It applies to every trace that begins after it returns,
// on any thread; traces take no lock for their level and never wait for a
// change. While no pattern is set, a trace's level costs it one load; while
// some are, a sender without one costs a mix of a few bytes of its name, and
// one with a pattern (or that shares the mix's group with one) a lock-free
// lookup as well. Levels belong to the running session: false, changing
// nothing, when the manager is not initialised or pattern is empty. Levels
// outside the known range count as the nearest known one.
PELM_DEBUGMGR_API bool SetTraceLevel(const std::string &pattern, PelmLogLevel level);

// The level in force for a registration key ("Billing_Invoices"), or for the
// pattern "*", the global minimum. PELM_LOG_INFO, the default, when the
// manager is not initialised.
PELM_DEBUGMGR_API PelmLogLevel GetTraceLevel(const std::string &key);

// Writes out every buffered line (with batchBytes: otherwise there are none),
// then waits until the syslog target has taken what is queued for it, at
// most 2 s (its shut-down bound) or until a shut-down begins; what it has not
// taken by then stays queued (DestinationStats::linesQueued). Flushes on
// several threads wait side by side; statistics and level changes never wait
// for them.
PELM_DEBUGMGR_API void FlushDebugMgr();

// Opens every open file again by its name, for log rotation by renaming
// (logrotate's "create"): for each, the file now at its name is opened (and
// created) first, and the old one is kept when that fails. Buffered lines go
// to the old file. Then reads the levels of DebugMgrOptions::settingsFile
// again. Harmless when not initialised.
PELM_DEBUGMGR_API void ReopenDebugMgr();

// Asks for ReopenDebugMgr() on the next trace, which reopens the files and
// reads the settings file's levels before it is written. Async-signal-safe:
// it only sets a flag, so a host can call it from its SIGHUP handler.
PELM_DEBUGMGR_API void RequestReopenDebugMgr();

// Flushes and closes every destination and makes IsInit false, once the
// traces still running have finished; the manager can be initialised again.
// The levels end with the session: the next InitDebugMgr sets them from its
// options. Harmless when not initialised. Registrations are kept for the
// life of the process: each distinct key costs about 80 bytes plus its
// length, for good, and as much again for each of its first 16 '_' (one
// sender it may have).
PELM_DEBUGMGR_API void ShutdownDebugMgr();

// The counts of one destination since start-up.
struct DestinationStats
{
    // "standard error", "standard output", the file's path, or
    // "syslog <target>": there, linesWritten counts the messages sent (loss
    // notices included) and linesLost the traces dropped or left unsent.
    std::string destination;
    std::uint64_t linesWritten = 0;
    // Lines that did not reach it: failed writes, and a file module's lines
    // that went to the default destination because its file could not be
    // opened.
    std::uint64_t linesLost = 0;
    // What failed last; empty when nothing has.
    std::string lastError;
    // The syslog target's traces that wait to be sent (0 for the others).
    std::uint64_t linesQueued = 0;
};

struct DebugMgrStats
{
    bool initialised = false;
    // The default destination first (none when it is Discard), then the
    // syslog target when file modules travel there, then one per file.
    std::vector<DestinationStats> destinations;
    // AppTrace calls whose file module name was refused.
    std::uint64_t refusedNames = 0;
    // Why the last InitDebugMgr that found the manager not running refused
    // to start, as its warning said it (see there); empty after a start.
    std::string startError;
};

// The counts of the running session. After ShutdownDebugMgr, until the next
// InitDebugMgr, the final counts of the session it ended (initialised false),
// the traces its syslog target could not send included; empty before the
// first start. After a refused start, startError says why. Never waits for
// the syslog queue that a flush waits for; it reads each file's counts under
// that file's lock, so it waits while a write of that file is under way.
PELM_DEBUGMGR_API DebugMgrStats GetDebugMgrStats();

} // namespace pelmbaseutil

#endif

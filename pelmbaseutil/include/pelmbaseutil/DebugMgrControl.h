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
// Each trace is one RFC 5424 message:
//     <14>1 2026-12-22T15:04:05.123456+01:00 web1 shop 4711 - [trace@32473 sender="ModA"
//         fileModule="orders"] hi
// (one line)
// PRI the facility * 8 + err (3), warning (4) or info (6); the time in
// timeZone; this host's name; syslogAppName (default the program's name); the
// process id; MSGID "-"; one structured-data element "trace@32473" (the
// documentation-reserved enterprise number) whose "sender" is the sender and
// "fileModule" the file module of an AppTrace that travels (a redirected
// trace has none and starts its text with the marker text lines show). In
// header fields every byte outside 0x21 to 0x7e is written '_'; in a
// parameter value, '"', '\' and ']' get a '\' and control bytes are \xNN,
// and a value is cut after 512 bytes (followed by "..."); the text is
// escaped exactly as in text lines, so one trace is always one message. TCP
// frames messages by octet counting (RFC 6587, "<length> <message>") and
// sends texts whole, so the collector must take messages that long
// (rsyslogd: global(maxMessageSize=...)); UDP and unix sockets send one
// datagram per message of at most 8096 bytes, a longer text cut before the
// character (an escape, a UTF-8 sequence) that would pass that. InitDebugMgr
// returns false for a target it cannot parse; a collector that is not there
// yet is no error.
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
// A stream collector that closed the connection loses no message; one that
// vanished without closing, and a UDP collector that is down, lose what the
// kernel took for them, unseen. ShutdownDebugMgr, and exit(), give the
// thread at most 2 s to send what is queued; what is left then is counted as
// lost. FlushDebugMgr does not wait for the queue. A forked child sends only
// its own traces, from a thread of its own, with its own process id.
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
// file module that travels to its file and syslog: either failed). Lines dropped for their level
// return true. A line whose write fails is counted as lost; when a destination starts failing, one
// warning line says so on the default destination (on standard error when the default destination
// is the one failing), and the first line written to it after that is preceded by one that says how
// many lines were lost and since when:
//     ... [warning] [pelmbaseutil] 314 lines to billing.log were lost since
//     2026-12-22 15:04:05.123 (write: No space left on device)
// These two are written whatever the minimum level; GetDebugMgrStats() counts
// per destination.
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
// Rotation by size assumes one process writes the file; other processes that
// append to it follow the rename within a second.
//
// Threads and processes. Every function here and every member of PelmDebugMgr
// may be called from any thread at any time, also while another thread starts
// or shuts down the manager; Trace and AppTrace calls that begin after a
// shut-down return false. A shut-down sleeps until the traces still running
// have finished, so a trace blocked on its destination (standard error into a
// full pipe) holds it up; never shut down from a signal handler. After fork()
// the child may trace, flush and shut down; it writes to the same files, and
// lines the parent had buffered are written by the parent only.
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

struct DebugMgrOptions
{
    TraceDestination destination = TraceDestination::StandardError;
    // The file Trace appends to, when destination is File. Its folder must
    // exist; the file itself obeys the same rules as a file module's.
    std::string destinationFile;
    // The folder where AppTrace writes "<file module>.log". It must exist: it
    // is not created. Empty means the current folder at start-up.
    std::string fileModuleFolder = ".";
    // The least severe level still written. Less severe traces are dropped,
    // and Trace and AppTrace return true for them, except that AppTrace still
    // returns false for a refused file module name. The warning about a file
    // that cannot be opened is a warning-level line like any other.
    PelmLogLevel minimumLevel = PELM_LOG_INFO;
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
    // once a second.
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
    // The messages' APP-NAME; empty: the program's name.
    std::string syslogAppName;
    // How many traces may wait to be sent (at least 1); more are dropped.
    std::size_t syslogQueueLines = 10000;
    // Where AppTrace sends a file module's traces.
    FileModuleRoute fileModuleRoute = FileModuleRoute::File;
};

// Initialises the manager with options. Returns true when this call
// initialised it; false when it was already initialised (nothing changes),
// when an option is out of range, or when the destination file cannot be
// opened (it stays not initialised).
PELM_DEBUGMGR_API bool InitDebugMgr(const DebugMgrOptions &options = DebugMgrOptions());

// Writes out every buffered line (with batchBytes: otherwise there are none).
PELM_DEBUGMGR_API void FlushDebugMgr();

// Opens every open file again by its name, for log rotation by renaming
// (logrotate's "create"): for each, the file now at its name is opened (and
// created) first, and the old one is kept when that fails. Buffered lines go
// to the old file. Harmless when not initialised.
PELM_DEBUGMGR_API void ReopenDebugMgr();

// Asks for ReopenDebugMgr() on the next trace. Async-signal-safe: it only sets
// a flag, so a host can call it from its SIGHUP handler.
PELM_DEBUGMGR_API void RequestReopenDebugMgr();

// Flushes and closes every destination and makes IsInit false, once the
// traces still running have finished; the manager can be initialised again.
// Harmless when not initialised. Registrations are kept for the life of the
// process: each distinct key costs about 80 bytes plus its length, for good.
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
};

struct DebugMgrStats
{
    bool initialised = false;
    // The default destination first (none when it is Discard), then the
    // syslog target when file modules travel there, then one per file.
    std::vector<DestinationStats> destinations;
    // AppTrace calls whose file module name was refused.
    std::uint64_t refusedNames = 0;
};

// The counts of the running session; empty when not initialised.
PELM_DEBUGMGR_API DebugMgrStats GetDebugMgrStats();

} // namespace pelmbaseutil

#endif

// The trace manager's syslog client: sends traces to a collector as RFC 5424
// messages (SyslogMessage.h) or in the local form of syslog(3)
// (SyslogLocalMessage.h), as its options' format says, from one background
// thread of its own.
//
// Queue. Push copies the record into a queue and returns, allocating
// nothing: the time stamp is the caller's, and the formatting and every
// system call happen on the sending thread ("pelmbase-syslog"), which the
// first push starts (there is none before). The queue holds at most
// queueLines records (kDefaultSyslogQueueLines, 10000) in a ring of
// queueBytes bytes (kDefaultSyslogQueueBytes, 16 MiB, allocated with the
// client), where a record takes its sender, file module, text and context
// fields and 32 bytes more, and 32 more for each field (SyslogQueue.h); the records being sent are
// counted too. A push past either bound is dropped and counted as lost; so is a push after
// Shutdown.
//
// Drops are announced. Once the records queued before a drop have gone out
// (the collector takes messages again and the queue has room), one message
// follows them, at warning level from the sender "pelmbaseutil":
//     syslog: lost 80 trace lines since <RFC 3339 time of the first>: the
//     queue to <target> was full
// (one line), for all the drops since the last such message.
//
// Back-off. A failed connection or send is tried again after a wait that
// starts at reconnectMin (100 ms) and doubles after each failure up to
// reconnectMax (10 s); a message that goes out whole resets it. The message
// that failed is kept and sent again, whole, on the next connection: a new
// connection never starts inside a frame. Before each write a stream checks
// that the collector has not closed it, and reads and ignores what it sent
// (unread, it would make a close a reset). A message counts as sent once the
// kernel took it: plain TCP cannot promise delivery across a collector
// restart, so a collector that stopped, vanished (a crashed host) or reset
// the connection loses what the kernel had taken for it, unseen. So does a
// UDP collector that is down. At the end a stream is half-closed and kept,
// within the shut-down bound, until the collector closes it too.
//
// RELP (relp:, relp+tls:; SyslogRelpConnection.h) promises what TCP
// cannot: a message counts as sent only once the collector acknowledged it,
// and its record keeps its room in the queue until then (counted as
// queued). What was unacknowledged when a session failed goes again, first,
// on the next one, so a restarting collector loses nothing and may get up
// to a window of messages twice. Once the queue has been empty for 50 ms
// the session is closed gracefully, which waits for the rest of the
// acknowledgements: WaitUntilSent returns once everything is acknowledged.
//
// Framing. TCP, and TLS (SyslogTlsConnection.h): octet counting (RFC 6587),
// "<length> <message>", frames gathered into writes of about 64 KiB. UDP and unix datagrams: one
// message per datagram of at most kMaxSyslogDatagramBytes (8096, what rsyslogd takes in its default
// configuration): a longer text is cut before the character that would pass it (never inside an
// \xNN escape or a UTF-8 sequence), and the message is counted as cut. TCP, TLS and RELP send texts
// whole, so their collector must take messages that long (rsyslogd: global(maxMessageSize=...)). No
// send raises SIGPIPE.
//
// Warnings. The first failure to connect or send, and the first after each
// message that went out, is told through options.warn, naming the target and
// the system's error; so is the count of traces that a shut-down lost.
//
// Shut-down. Shutdown stops taking records, lets the sending thread deliver
// what is queued for at most shutdownBound (2 s) from BeginShutdown (or from
// itself), then counts what is left as lost, closes the socket and joins the
// thread. A thread still held in a library's wait 200 ms past the bound
// (librelp's TLS handshake reads with no limit of its own) is left to end
// alone, with everything it uses, never freed: what it held counts as lost,
// Stats stays as it was then, and it warns no more. Every wait of the thread ends within about 50
// ms of that bound, a name lookup's too: names are looked up on a thread of their own, which is
// left to finish alone when the bound comes first.
//
// Exit. A client whose transport sends through OpenSSL (tls:, relp+tls:)
// shuts down at exit(), as Shutdown does, before OpenSSL may clean up
// (SyslogOpenssl.h); the others send what is queued while the end of the
// process waits (WaitUntilSent, TellWhatIsLeftAtExit).
//
// Counters (Stats) can be read from any thread at any time.
//
// Fork. In a forked child, which has no sending thread, AfterForkInChild makes
// the client new: nothing the parent had queued is sent by the child, the
// counters start from zero, the next push starts a thread of the child's own,
// and messages carry the child's process id. It takes no lock: the parent's
// queue, locks and thread object are left as they are, never used nor freed
// (a child cannot know whether a thread of the parent held them), and the
// parent's socket is closed in the child.
#ifndef PELMBASEUTIL_SYSLOG_SYSLOGCLIENT_H
#define PELMBASEUTIL_SYSLOG_SYSLOGCLIENT_H

#include "destinations/syslog/SyslogClientOptions.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pelmbaseutil
{

class SyslogClient
{
public:
    // Starts no thread and opens no socket.
    explicit SyslogClient(SyslogClientOptions options);
    // Shutdown.
    ~SyslogClient();
    SyslogClient(const SyslogClient &) = delete;
    SyslogClient &operator=(const SyslogClient &) = delete;

    // Queues one trace; false when it was dropped. Thread-safe; it waits for
    // nothing but the queue's short lock.
    bool Push(std::chrono::system_clock::time_point time, PelmLogLevel level,
              std::string_view sender, std::string_view fileModule, std::string_view text);
    // The same with the record's context fields and thread id.
    bool Push(const SyslogRecord &record);

    SyslogClientStats Stats() const;

    // Starts the shut-down bound now, while pushes are still taken: the
    // sending thread has until then, and every WaitUntilSent returns.
    // Harmless when called again.
    void BeginShutdown();

    // Delivers what is queued within shutdownBound, then closes and joins the
    // thread. Later pushes are dropped. Harmless when called again.
    void Shutdown();

    // Waits until nothing is queued any more, at most for shutdownBound or
    // until a shut-down begins, and goes on taking pushes meanwhile: for
    // FlushDebugMgr and the end of the process, which joins no thread. Any
    // number of threads may wait at once.
    void WaitUntilSent() const;

    // Tells through options.warn how many records are still queued, if any:
    // for the end of the process, after WaitUntilSent, when they are lost.
    void TellWhatIsLeftAtExit() const;

    // For the handlers of SyslogOpenssl.h: Shutdown, at exit (after
    // BeginShutdown), and before OpenSSL is cleaned up, which ends the sending
    // thread now. Either tells its loss as it happened; later pushes are
    // dropped, and TellWhatIsLeftAtExit tells those.
    void ShutdownAtExit();
    void ShutdownBeforeOpensslCleanup();

    // To be called in a forked child, single-threaded (a pthread_atfork
    // child handler): see above.
    void AfterForkInChild();

private:
    struct State;

    // Whether the sending thread ends within the shut-down's bound and a
    // little more; it has ended when true.
    static bool EndsInTime(State &state);
    // Shutdown, whose warning says that the lost traces were lost when.
    void ShutdownAndTell(const std::string &when);

    // The states that forks left behind in this process (AfterForkInChild).
    static State *leftBehind_;
    // The states whose sending thread a shut-down left running.
    static State *stillRunning_;

    SyslogClientOptions options_;
    // The transport sends through OpenSSL (SyslogOpenssl.h).
    const bool usesOpenssl_;
    std::atomic<bool> shutDown_{false};
    std::atomic<bool> shutdownBegun_{false};
    // The shut-down left the sending thread running (Shutdown).
    bool threadLeftRunning_ = false;
    // What was lost before the shut-down began, so that it can tell its own.
    std::atomic<std::uint64_t> lostBeforeShutdown_{0};
    // The shut-down has told what it lost; the pushes it turned away since,
    // for an exit after it to tell.
    std::atomic<bool> shutdownTold_{false};
    std::atomic<std::uint64_t> lostAfterShutdown_{0};
    std::unique_ptr<State> state_;
};

} // namespace pelmbaseutil

#endif

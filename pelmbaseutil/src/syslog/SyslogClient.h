// The stand-in's syslog client: sends traces to a collector as RFC 5424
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
// client), where a record takes its sender, file module and text and 24
// bytes more (SyslogQueue.h); the records being sent are counted too. A push
// past either bound is dropped and counted as lost; so is a push after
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
// that the collector has not closed it, so a collector that stopped loses no
// line to a dead socket; one that vanished without closing (a crashed host)
// or reset a connection with data unread loses what the kernel had taken
// for it, unseen. So does a UDP collector that is down.
//
// Framing. TCP: octet counting (RFC 6587), "<length> <message>", frames
// gathered into writes of about 64 KiB. UDP and unix datagrams: one message
// per datagram of at most kMaxSyslogDatagramBytes (8096, what rsyslogd takes
// in its default configuration): a longer text is cut before the character
// that would pass it (never inside an \xNN escape or a UTF-8 sequence), and
// the message is counted as cut. TCP sends texts whole, so its collector must
// take messages that long (rsyslogd: global(maxMessageSize=...)). No send
// raises SIGPIPE.
//
// Shut-down. Shutdown stops taking records, lets the sending thread deliver
// what is queued for at most shutdownBound (2 s), then counts what is left as
// lost, closes the socket and joins the thread. Every wait of the thread ends
// within about 50 ms of that bound, except a name lookup that has begun:
// getaddrinfo takes as long as the resolver's own time-outs (resolv.conf).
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

#include "syslog/SyslogClientOptions.h"

#include <atomic>
#include <chrono>
#include <memory>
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

    SyslogClientStats Stats() const;

    // Delivers what is queued within shutdownBound, then closes and joins the
    // thread. Later pushes are dropped. Harmless when called again.
    void Shutdown();

    // Waits until nothing is queued any more, at most for shutdownBound,
    // and goes on taking pushes meanwhile: for the end of the process, which
    // joins no thread.
    void WaitUntilSent() const;

    // To be called in a forked child, single-threaded (a pthread_atfork
    // child handler): see above.
    void AfterForkInChild();

private:
    struct State;

    // The states that forks left behind in this process (AfterForkInChild).
    static State *leftBehind_;

    SyslogClientOptions options_;
    std::atomic<bool> shutDown_{false};
    std::unique_ptr<State> state_;
};

} // namespace pelmbaseutil

#endif

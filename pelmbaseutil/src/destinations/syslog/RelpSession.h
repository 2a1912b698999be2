// One RELP session to the collector through librelp, owned by the client's
// sending thread, with the messages the collector may not have acknowledged
// yet.
//
// Acknowledgements. librelp tells of no single acknowledgement, but with a
// window of kRelpWindow messages relpCltSendSyslog does not return while
// that many are unacknowledged: once a message went out, every one sent
// kRelpWindow messages before it on the same session was acknowledged. A
// graceful close (relpEngineCltDestruct) waits for the rest and reports
// through the error callback when the wait failed. So the session keeps a
// copy of the last kRelpWindow messages, and a new session sends them again
// first: a collector that restarts loses nothing, and may see up to a window
// of messages twice.
//
// Waits. librelp waits in whole seconds and cannot be cut short (its
// shut-down pointer does not end a client's waits), so each of its waits is
// kRelpTimeout and no call that can wait starts when less than that is left
// before the stop time: the shut-down's bound holds. A collector that does
// not acknowledge within kRelpTimeout counts as gone (the session is made
// again and what it had not acknowledged goes again).
//
// librelp prints nothing: its error callback keeps the reason for the
// client's one warning, and its debug output goes nowhere. It raises no
// SIGPIPE here either: the calls run with it blocked on the sending thread.
// Its socket is found after each connect, so that a forked child can close
// it (Descriptor) and the end can cut off a collector that acknowledges
// nothing, without waiting.
#ifndef PELMBASEUTIL_SYSLOG_RELPSESSION_H
#define PELMBASEUTIL_SYSLOG_RELPSESSION_H

#include "destinations/syslog/SyslogConnection.h"
#include "destinations/syslog/SyslogTarget.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

struct relpEngine_s;
struct relpClt_s;

namespace pelmbaseutil
{

// The TLS settings of a relp+tls target; not used for relp.
struct RelpTlsSettings
{
    bool enabled = false;
    // Empty: the system's trust store.
    std::string caFile;
    // The name the collector's certificate must hold; empty: the host.
    std::string peerName;
    std::string certFile;
    std::string keyFile;
};

inline constexpr int kRelpWindow = 128;
inline constexpr std::chrono::seconds kRelpTimeout{1};

class RelpSession
{
public:
    RelpSession(SyslogTarget target, RelpTlsSettings tls);
    // Closes at once.
    ~RelpSession();
    RelpSession(const RelpSession &) = delete;
    RelpSession &operator=(const RelpSession &) = delete;

    bool IsOpen() const { return client_ != nullptr; }

    // Opens a session and sends again, first, what the collector has not
    // acknowledged. On failure, error says why, and the session is closed.
    bool Connect(const SyslogStopTime &stop, std::string &error);

    // Sends one message and keeps a copy until it is acknowledged. Broken:
    // the session is closed, the copy kept for the next one.
    SyslogSendOutcome Send(std::string_view message, const SyslogStopTime &stop,
                           std::string &error);

    // Closes the session gracefully, waiting for every acknowledgement: true
    // when all came, and then nothing is kept. Else the session is closed and
    // the copies are kept.
    bool Settle(const SyslogStopTime &stop, std::string &error);

    // Closes at once; the copies are kept.
    void Close();

    // How many kept messages became acknowledged since the last call, the
    // oldest first.
    std::size_t TakeAcknowledged();
    // Messages sent and not known to be acknowledged.
    std::size_t Unacknowledged() const { return kept_.size(); }

    // librelp's socket, or -1 (SyslogConnection::Descriptor).
    int Descriptor() const { return descriptor_.load(); }

private:
    // Whether a call that may wait kRelpTimeout still ends before the stop.
    static bool HasTimeFor(const SyslogStopTime &stop);
    bool OpenClient(std::string &error);
    bool SendOnClient(std::string_view message);
    void DestroyClient();
    std::string Failure(std::string_view what) const;
    static void OnError(void *session, char *object, char *message, int code);

    const SyslogTarget target_;
    const RelpTlsSettings tls_;
    relpEngine_s *engine_ = nullptr;
    relpClt_s *client_ = nullptr;
    std::atomic<int> descriptor_{-1};
    // The last error librelp reported during a call; cleared before each.
    std::string callError_;
    bool callFailed_ = false;
    std::deque<std::string> kept_;
    std::size_t acknowledged_ = 0;
};

} // namespace pelmbaseutil

#endif

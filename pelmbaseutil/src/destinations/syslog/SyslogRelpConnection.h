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
#ifndef PELMBASEUTIL_SYSLOG_RELPCONNECTION_H
#define PELMBASEUTIL_SYSLOG_RELPCONNECTION_H

#include "destinations/syslog/SyslogClientOptions.h"
#include "destinations/syslog/SyslogConnection.h"
#include "destinations/syslog/SyslogResolver.h"
#include "destinations/syslog/SyslogTarget.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

struct relpEngine_s;
struct relpClt_s;

namespace pelmbaseutil
{

inline constexpr int kRelpWindow = 128;
inline constexpr std::chrono::seconds kRelpTimeout{1};

class SyslogRelpConnection final : public SyslogConnection
{
public:
    // With tls (relp+tls), the collector's certificate is checked as tls:
    // checks it: signed by the CA file's CA or one of the system's, for the
    // peer name (empty: the host).
    SyslogRelpConnection(SyslogTarget target, bool useTls, SyslogTlsOptions tls);
    // Closes at once.
    ~SyslogRelpConnection() override;

    // The rows' maker (SyslogTransportForm::open).
    static std::unique_ptr<SyslogConnection> Open(const SyslogClientOptions &options);

    bool IsOpen() const override { return client_ != nullptr; }
    bool IsStream() const override { return false; }
    bool ConfirmsDelivery() const override { return true; }

    // Opens a session and sends again, first, what the collector has not
    // acknowledged. On failure, error says why, and the session is closed.
    bool Connect(const SyslogStopTime &stop, std::string &error) override;

    // Sends one message and keeps a copy until it is acknowledged. Broken:
    // the session is closed, the copy kept for the next one.
    SyslogSendOutcome Send(std::string_view message, const SyslogStopTime &stop,
                           std::size_t &accepted, std::string &error) override;

    // Closes at once; the copies are kept.
    void Close() override;

    // Closes the session gracefully, waiting for every acknowledgement: when
    // all came, nothing is kept. Else the session is closed, the copies kept,
    // and LastFailure says why.
    void CloseAfterSending(const SyslogStopTime &stop) override;

    std::size_t TakeAcknowledged() override;

    // librelp's socket, or -1.
    int Descriptor() const override { return descriptor_.load(); }

    // Messages sent and not known to be acknowledged.
    std::size_t Unacknowledged() const { return kept_.size(); }
    // Why the last graceful close did not get every acknowledgement.
    const std::string &LastFailure() const { return closeFailure_; }

private:
    // Whether a call that may wait kRelpTimeout still ends before the stop.
    static bool HasTimeFor(const SyslogStopTime &stop);
    bool OpenClient(std::string &error);
    // librelp's own check of the collector's name was seen to let another
    // name pass: a TLS handshake of the client's own (SyslogTlsConnection.h)
    // checks the collector at the address librelp is given as tls: does,
    // before each session. It is a connection of its own: librelp's session
    // is checked by librelp alone.
    bool CollectorPassesTheTlsCheck(const SyslogStopTime &stop, const std::string &address,
                                    std::string &error) const;
    bool SendOnClient(std::string_view message);
    void DestroyClient();
    // Adds one of librelp's error messages to callError_.
    void AddCallError(std::string_view message);
    std::string Failure(std::string_view what) const;
    static void OnError(void *connection, char *object, char *message, int code);

    const SyslogTarget target_;
    const bool useTls_;
    const SyslogTlsOptions tls_;
    SyslogResolver resolver_;
    relpEngine_s *engine_ = nullptr;
    relpClt_s *client_ = nullptr;
    std::atomic<int> descriptor_{-1};
    // The errors librelp reported during a call, in one line; cleared
    // before each.
    std::string callError_;
    bool callFailed_ = false;
    std::string closeFailure_;
    std::deque<std::string> kept_;
    std::size_t acknowledged_ = 0;
};

} // namespace pelmbaseutil

#endif

// Syslog over TLS (RFC 5425): octet-counted frames, as on TCP, in a TLS
// session over the non-blocking TCP socket of a SyslogSocketConnection,
// driven by the client's sending thread with every wait sliced against the
// stop time, the handshake's too.
//
// The collector is always verified: its certificate must chain to a CA of
// SyslogTlsOptions::caFile (empty: the system's trust store) and carry the
// peer name (SyslogTlsOptions::peerName, or the target's host): a name is
// matched against the certificate's DNS names and sent as SNI, an IP
// address against its IP addresses. TLS 1.2 at least. With a certificate
// and key the client shows them to a collector that asks. A handshake that
// fails is a failed connection, and its error says why in words (the
// certificate's problem, or OpenSSL's reason); no key, nor anything read
// from a file, is ever part of it.
//
// A write that the collector stopped taking raises no SIGPIPE
// (SyslogTlsSocketBio.h). A forked child closes the parent's descriptor and
// leaves the session alone, so it sends nothing on it: no close_notify.
// OpenSSL's locks are the same in a forked child, and one that a thread held
// at the fork stays held there for ever (a process's first connection holds
// them longest, while OpenSSL fills its caches): so every stretch of OpenSSL
// calls here runs in a ForkExclusionRegion (base/ForkExclusion.h), and only
// the waits on the socket, between them, run outside, so that the child can
// make a context and a session of its own.
#ifndef PELMBASEUTIL_SYSLOG_SYSLOGTLSCONNECTION_H
#define PELMBASEUTIL_SYSLOG_SYSLOGTLSCONNECTION_H

#include "destinations/syslog/SyslogClientOptions.h"
#include "destinations/syslog/SyslogConnection.h"
#include "destinations/syslog/SyslogSocketConnection.h"

#include <memory>

#include <openssl/ssl.h>

namespace pelmbaseutil
{

class SyslogTlsConnection final : public SyslogConnection
{
public:
    SyslogTlsConnection(SyslogTarget target, SyslogTlsOptions tls);
    ~SyslogTlsConnection() override;

    // The row's maker (SyslogTransportForm::open).
    static std::unique_ptr<SyslogConnection> Open(const SyslogClientOptions &options);

    // The handshake is done.
    bool IsOpen() const override { return established_; }
    bool IsStream() const override { return true; }

    // Connects the socket, then shakes hands within kConnectTimeout and the
    // stop time.
    bool Connect(const SyslogStopTime &stop, std::string &error) override;

    SyslogSendOutcome Send(std::string_view bytes, const SyslogStopTime &stop,
                           std::size_t &accepted, std::string &error) override;

    // Frees the session without sending on it, and closes the socket.
    void Close() override;

    // Sends close_notify, then ends the socket as SyslogSocketConnection
    // does, all within the stop time.
    void CloseAfterSending(const SyslogStopTime &stop) override;

    int Descriptor() const override { return socket_.Descriptor(); }

private:
    struct ContextDeleter
    {
        void operator()(SSL_CTX *context) const { SSL_CTX_free(context); }
    };

    // Makes context_ once it can (the files may appear later).
    bool MakeContext(std::string &error);
    // A session on the connected socket, for the peer name.
    bool StartSession(std::string &error);
    bool Handshake(const SyslogStopTime &stop, std::string &error);
    // In TLS 1.3 a collector judges the client's certificate (or its
    // absence) only after the client's handshake has ended: when it asked
    // for one, waits, as long as the handshake may take, for its first
    // record after the handshake, a session ticket or its refusal, so that
    // no trace goes out on a session it refuses. A collector that sends
    // nothing within that time is taken as accepting.
    bool AwaitVerdict(SyslogClock::time_point limit, const SyslogStopTime &stop,
                      std::string &error);
    // Waits as the last call on the session asks (SSL_ERROR_WANT_READ or
    // _WRITE), at most until limit or the stop time; false for any other
    // error or when the time is up.
    bool WaitAsAsked(int sslError, SyslogClock::time_point limit, const SyslogStopTime &stop);
    // Whether the collector ended the session or the connection; what it
    // sent is read (session tickets) and ignored.
    bool PeerHasClosed();
    // Why the last call on the session failed.
    std::string SessionFailure(std::string_view what, int sslError) const;
    void FreeSession();

    const SyslogTarget target_;
    const SyslogTlsOptions tls_;
    // The certificate's name or IP address that the collector must show.
    const std::string peerName_;
    SyslogSocketConnection socket_;
    std::unique_ptr<SSL_CTX, ContextDeleter> context_;
    SSL *session_ = nullptr;
    bool established_ = false;
    // The collector asked for the client's certificate in this handshake.
    bool certificateAsked_ = false;
};

} // namespace pelmbaseutil

#endif

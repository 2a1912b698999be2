#include "destinations/syslog/SyslogTlsConnection.h"

#include "base/ForkExclusion.h"
#include "destinations/syslog/SyslogTlsSocketBio.h"
#include "destinations/syslog/SyslogWait.h"

#include <cerrno>
#include <utility>

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <poll.h>

namespace pelmbaseutil
{

namespace
{

// Tells which kind of peer name is checked: addresses and host names are matched against different
// entries of a certificate.
bool IsIpAddress(const std::string &name)
{
    in6_addr address{};
    return inet_pton(AF_INET, name.c_str(), &address) == 1 ||
           inet_pton(AF_INET6, name.c_str(), &address) == 1;
}

// SNI: what SSL_set_tlsext_host_name does, without its macro's C cast.
bool SendsServerName(SSL *session, const std::string &name)
{
    return SSL_ctrl(session, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                    const_cast<char *>(name.c_str())) == 1;
}

// OpenSSL's reason for the oldest error queued on this thread, in words,
// and the queue emptied.
std::string TakeOpensslReason()
{
    const ForkExclusionRegion noFork;
    const unsigned long code = ERR_peek_error();
    ERR_clear_error();
    const char *reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
    return reason != nullptr ? reason : "no reason given";
}

// One call on session, from an empty error queue and where no fork can split
// it: its result, and SSL_get_error's verdict on that in sslError.
template <typename Call>
int CallOnSession(SSL *session, int &sslError, Call call)
{
    const ForkExclusionRegion noFork;
    ERR_clear_error();
    const int result = call();
    sslError = SSL_get_error(session, result);
    return result;
}

} // namespace

// peerName_ and socket_ are built from the members, not from the moved-from parameters, so target_
// and tls_ must be declared before them. An empty peer name in the options means that the
// certificate must match the target's host.
SyslogTlsConnection::SyslogTlsConnection(SyslogTarget target, SyslogTlsOptions tls)
    : target_(std::move(target)), tls_(std::move(tls)),
      peerName_(tls_.peerName.empty() ? target_.host : tls_.peerName), socket_(target_)
{
}

SyslogTlsConnection::~SyslogTlsConnection()
{
    Close();
    const ForkExclusionRegion noFork;
    context_.reset();
}

std::unique_ptr<SyslogConnection> SyslogTlsConnection::Open(const SyslogClientOptions &options)
{
    return std::make_unique<SyslogTlsConnection>(options.target, options.tls);
}

bool SyslogTlsConnection::MakeContext(std::string &error)
{
    if (context_ != nullptr)
    {
        return true;
    }
    // Whole: it reads local files, and waits for no collector.
    const ForkExclusionRegion noFork;
    ERR_clear_error();
    std::unique_ptr<SSL_CTX, ContextDeleter> context(SSL_CTX_new(TLS_client_method()));
    const std::string where = "TLS for " + SyslogTargetText(target_) + ": ";
    if (context == nullptr || SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION) != 1)
    {
        error = where + "cannot make a context: " + TakeOpensslReason();
        return false;
    }
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_mode(context.get(),
                     SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    const bool trusted =
        tls_.caFile.empty()
            ? SSL_CTX_set_default_verify_paths(context.get()) == 1
            : SSL_CTX_load_verify_locations(context.get(), tls_.caFile.c_str(), nullptr) == 1;
    if (!trusted)
    {
        error = where + "cannot read the CA certificates " +
                (tls_.caFile.empty() ? "of the system" : "of " + tls_.caFile) + ": " +
                TakeOpensslReason();
        return false;
    }
    if (!tls_.certFile.empty())
    {
        if (SSL_CTX_use_certificate_chain_file(context.get(), tls_.certFile.c_str()) != 1)
        {
            error = where + "cannot read the client certificate " + tls_.certFile + ": " +
                    TakeOpensslReason();
            return false;
        }
        if (SSL_CTX_use_PrivateKey_file(context.get(), tls_.keyFile.c_str(), SSL_FILETYPE_PEM) !=
                1 ||
            SSL_CTX_check_private_key(context.get()) != 1)
        {
            error =
                where + "cannot use the client key " + tls_.keyFile + ": " + TakeOpensslReason();
            return false;
        }
    }
    context_ = std::move(context);
    return true;
}

bool SyslogTlsConnection::Connect(const SyslogStopTime &stop, std::string &error)
{
    Close();
    // The context comes first, so that an unreadable certificate file is reported without
    // contacting the collector.
    if (!MakeContext(error) || !socket_.Connect(stop, error))
    {
        return false;
    }
    if (!StartSession(error) || !Handshake(stop, error))
    {
        Close();
        return false;
    }
    established_ = true;
    return true;
}

bool SyslogTlsConnection::StartSession(std::string &error)
{
    const ForkExclusionRegion noFork;
    ERR_clear_error();
    session_ = SSL_new(context_.get());
    BIO *bio = session_ != nullptr ? NewSyslogTlsSocketBio(socket_.Descriptor()) : nullptr;
    if (bio == nullptr)
    {
        error = "TLS for " + SyslogTargetText(target_) +
                ": cannot make a session: " + TakeOpensslReason();
        return false;
    }
    // The session owns the BIO from here on, for reading and writing.
    SSL_set_bio(session_, bio, bio);
    certificateAsked_ = false;
    SSL_set_cert_cb(
        session_,
        [](SSL *, void *asked)
        {
            *static_cast<bool *>(asked) = true;
            return 1;
        },
        &certificateAsked_);
    bool named = false;
    if (IsIpAddress(peerName_))
    {
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(session_), peerName_.c_str()) == 1;
    }
    else
    {
        SSL_set_hostflags(session_, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        named =
            SSL_set1_host(session_, peerName_.c_str()) == 1 && SendsServerName(session_, peerName_);
    }
    if (!named)
    {
        error = "TLS for " + SyslogTargetText(target_) + ": cannot check the peer name \"" +
                peerName_ + "\": " + TakeOpensslReason();
        return false;
    }
    return true;
}

bool SyslogTlsConnection::Handshake(const SyslogStopTime &stop, std::string &error)
{
    const SyslogClock::time_point limit = SyslogClock::now() + kConnectTimeout;
    for (;;)
    {
        int sslError = SSL_ERROR_NONE;
        const int result =
            CallOnSession(session_, sslError, [this] { return SSL_connect(session_); });
        if (result == 1)
        {
            return !certificateAsked_ || SSL_version(session_) < TLS1_3_VERSION ||
                   AwaitVerdict(limit, stop, error);
        }
        if (WaitAsAsked(sslError, limit, stop))
        {
            continue;
        }
        if (sslError == SSL_ERROR_WANT_READ || sslError == SSL_ERROR_WANT_WRITE)
        {
            error = "TLS handshake with " + SyslogTargetText(target_) +
                    (stop.HasPassed()
                         ? ": stopped before it ended"
                         : ": no answer within " + std::to_string(kConnectTimeout.count()) + " s");
            return false;
        }
        const long verified = SSL_get_verify_result(session_);
        if (verified != X509_V_OK)
        {
            const ForkExclusionRegion noFork;
            ERR_clear_error();
            error = "TLS handshake with " + SyslogTargetText(target_) +
                    ": the collector's certificate is refused: " +
                    X509_verify_cert_error_string(verified) + " (peer name \"" + peerName_ + "\")";
            return false;
        }
        error = SessionFailure("TLS handshake with", sslError);
        return false;
    }
}

bool SyslogTlsConnection::AwaitVerdict(SyslogClock::time_point limit, const SyslogStopTime &stop,
                                       std::string &error)
{
    char ignored[256];
    for (;;)
    {
        int sslError = SSL_ERROR_NONE;
        std::size_t got = 0;
        const int result =
            CallOnSession(session_, sslError,
                          [&] { return SSL_read_ex(session_, ignored, sizeof ignored, &got); });
        if (result == 1 || (sslError == SSL_ERROR_WANT_READ &&
                            SSL_SESSION_is_resumable(SSL_get0_session(session_)) == 1))
        {
            // A record came: a ticket made the session resumable, or data.
            return true;
        }
        if (sslError != SSL_ERROR_WANT_READ && sslError != SSL_ERROR_WANT_WRITE)
        {
            error = SessionFailure("TLS handshake with", sslError);
            return false;
        }
        if (!WaitAsAsked(sslError, limit, stop))
        {
            if (stop.HasPassed())
            {
                error =
                    "TLS handshake with " + SyslogTargetText(target_) + ": stopped before it ended";
                return false;
            }
            return true;
        }
    }
}

// Returns true when the call should be repeated. False means either that the wait gave up or that
// the error was no request to wait, so callers look at sslError again to tell them apart.
bool SyslogTlsConnection::WaitAsAsked(int sslError, SyslogClock::time_point limit,
                                      const SyslogStopTime &stop)
{
    if (sslError == SSL_ERROR_WANT_READ)
    {
        return WaitForSocket(socket_.Descriptor(), POLLIN, limit, stop);
    }
    if (sslError == SSL_ERROR_WANT_WRITE)
    {
        return WaitForSocket(socket_.Descriptor(), POLLOUT, limit, stop);
    }
    return false;
}

std::string SyslogTlsConnection::SessionFailure(std::string_view what, int sslError) const
{
    const ForkExclusionRegion noFork;
    std::string text(what);
    text += ' ';
    text += SyslogTargetText(target_);
    text += ": ";
    if (sslError == SSL_ERROR_ZERO_RETURN)
    {
        ERR_clear_error();
        return text + "the collector ended the session";
    }
    if (sslError == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
    {
        const int failure = errno;
        return text +
               (failure == 0 ? "the collector closed the connection" : SystemErrorText(failure));
    }
    return text + TakeOpensslReason();
}

bool SyslogTlsConnection::PeerHasClosed()
{
    pollfd entry{socket_.Descriptor(), POLLIN | POLLRDHUP, 0};
    if (poll(&entry, 1, 0) <= 0)
    {
        return false;
    }
    if ((entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
    {
        return true;
    }
    char ignored[4096];
    for (;;)
    {
        std::size_t got = 0;
        int sslError = SSL_ERROR_NONE;
        if (CallOnSession(session_, sslError,
                          [&]
                          { return SSL_read_ex(session_, ignored, sizeof ignored, &got); }) == 1)
        {
            continue;
        }
        return sslError != SSL_ERROR_WANT_READ && sslError != SSL_ERROR_WANT_WRITE;
    }
}

SyslogSendOutcome SyslogTlsConnection::Send(std::string_view bytes, const SyslogStopTime &stop,
                                            std::size_t &accepted, std::string &error)
{
    accepted = 0;
    if (PeerHasClosed())
    {
        error = "send to " + SyslogTargetText(target_) + ": the collector closed the connection";
        Close();
        return SyslogSendOutcome::Broken;
    }
    while (accepted < bytes.size())
    {
        std::size_t written = 0;
        int sslError = SSL_ERROR_NONE;
        const int result = CallOnSession(session_, sslError,
                                         [&] {
                                             return SSL_write_ex(session_, bytes.data() + accepted,
                                                                 bytes.size() - accepted, &written);
                                         });
        if (result == 1)
        {
            accepted += written;
            continue;
        }
        if (WaitAsAsked(sslError, SyslogClock::time_point::max(), stop))
        {
            continue;
        }
        if ((sslError == SSL_ERROR_WANT_READ || sslError == SSL_ERROR_WANT_WRITE) &&
            stop.HasPassed())
        {
            error = "send to " + SyslogTargetText(target_) + ": stopped while the collector " +
                    "took no more";
            // The session holds a record part-way out, which only these same
            // bytes may continue: no later frame can follow it.
            Close();
            return SyslogSendOutcome::Stopped;
        }
        error = SessionFailure("send to", sslError);
        Close();
        return SyslogSendOutcome::Broken;
    }
    return SyslogSendOutcome::Sent;
}

void SyslogTlsConnection::CloseAfterSending(const SyslogStopTime &stop)
{
    if (established_)
    {
        // close_notify; the collector's own is not waited for.
        for (;;)
        {
            int sslError = SSL_ERROR_NONE;
            const int result =
                CallOnSession(session_, sslError, [this] { return SSL_shutdown(session_); });
            if (result >= 0 || !WaitAsAsked(sslError, SyslogClock::time_point::max(), stop))
            {
                break;
            }
        }
        FreeSession();
        socket_.CloseAfterSending(stop);
    }
    Close();
}

void SyslogTlsConnection::Close()
{
    // Freed first, so that the session's BIO never outlives the descriptor it was made on.
    FreeSession();
    socket_.Close();
}

void SyslogTlsConnection::FreeSession()
{
    established_ = false;
    // SSL_free sends nothing: no close_notify. Nothing of the session stays
    // on the thread's error queue either.
    const ForkExclusionRegion noFork;
    ERR_clear_error();
    SSL_free(session_);
    session_ = nullptr;
}

} // namespace pelmbaseutil

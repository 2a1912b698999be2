// The plain socket to the syslog collector: a unix datagram socket, UDP or
// TCP, as the target says, after resolving its name. Sockets are
// non-blocking and close on exec. Also the TCP stream under TLS
// (SyslogTlsConnection.h).
#ifndef PELMBASEUTIL_SYSLOG_SYSLOGSOCKETCONNECTION_H
#define PELMBASEUTIL_SYSLOG_SYSLOGSOCKETCONNECTION_H

#include "destinations/syslog/SyslogConnection.h"
#include "destinations/syslog/SyslogResolver.h"
#include "destinations/syslog/SyslogTarget.h"

#include <memory>

namespace pelmbaseutil
{

struct SyslogClientOptions;

class SyslogSocketConnection final : public SyslogConnection
{
public:
    explicit SyslogSocketConnection(SyslogTarget target);
    ~SyslogSocketConnection() override;

    // The row's maker (SyslogTransportForm::open).
    static std::unique_ptr<SyslogConnection> Open(const SyslogClientOptions &options);

    bool IsOpen() const override { return connected_; }
    bool IsStream() const override { return FormOf(target_.transport).stream; }

    // Resolves the target's name and connects to the first address that
    // takes the connection, giving up on one at the stop time or after
    // kConnectTimeout.
    bool Connect(const SyslogStopTime &stop, std::string &error) override;

    // Before each write a stream checks that the collector has not closed
    // it (PeerHasClosed).
    SyslogSendOutcome Send(std::string_view bytes, const SyslogStopTime &stop,
                           std::size_t &accepted, std::string &error) override;

    void Close() override;

    // A stream is half-closed and kept until the collector closes it too, at
    // most until the stop time, with what it sends read and ignored, so that
    // the close never resets the connection and discards what the kernel
    // still holds for the collector.
    void CloseAfterSending(const SyslogStopTime &stop) override;

    int Descriptor() const override { return descriptor_.load(); }

private:
    // Whether a stream's collector closed the connection, found before a
    // frame is lost in a dead socket. Bytes it sent are read and ignored:
    // left unread, they would make the close a reset.
    bool PeerHasClosed();
    // "<what> to <target>: <the system's words for error>".
    std::string Failure(std::string_view what, int error) const;
    // Opens a non-blocking socket that closes on exec and records it.
    int OpenSocket(int family, int type);
    bool ConnectUnix(const SyslogStopTime &stop, std::string &error);
    bool ConnectInet(const SyslogStopTime &stop, std::string &error);
    // Reads and ignores what the collector sent; false once it has closed
    // the connection or it failed.
    bool DiscardWhatCameIn(int fd);

    SyslogTarget target_;
    SyslogResolver resolver_;
    std::atomic<int> descriptor_{-1};
    bool connected_ = false;
};

} // namespace pelmbaseutil

#endif

// One socket to the syslog collector, owned by the client's sending thread:
// resolving the target's name, connecting, sending and closing. Sockets are
// non-blocking and close on exec; every wait is cut into short slices that
// look again at a stop time, which another thread (the shut-down) may move
// nearer at any moment.
#ifndef PELMBASEUTIL_SYSLOG_SYSLOGCONNECTION_H
#define PELMBASEUTIL_SYSLOG_SYSLOGCONNECTION_H

#include "destinations/syslog/SyslogResolver.h"
#include "destinations/syslog/SyslogTarget.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace pelmbaseutil
{

using SyslogClock = std::chrono::steady_clock;

// A time after which waits give up, readable from another thread.
class SyslogStopTime
{
public:
    SyslogClock::time_point Get() const
    {
        return SyslogClock::time_point(SyslogClock::duration(ticks_.load()));
    }
    void Set(SyslogClock::time_point time) { ticks_.store(time.time_since_epoch().count()); }
    bool HasPassed() const { return SyslogClock::now() >= Get(); }

private:
    std::atomic<SyslogClock::rep> ticks_{SyslogClock::time_point::max().time_since_epoch().count()};
};

enum class SyslogSendOutcome
{
    // Every byte was handed to the kernel.
    Sent,
    // The connection failed (and is closed): connect again and send again.
    Broken,
    // The collector's socket refuses a message this long: sending it again
    // cannot help.
    TooLong,
    // The stop time came first; the connection is closed when part of the
    // bytes went out, so that a stream never carries a torn frame.
    Stopped
};

class SyslogConnection
{
public:
    explicit SyslogConnection(SyslogTarget target);
    ~SyslogConnection();
    SyslogConnection(const SyslogConnection &) = delete;
    SyslogConnection &operator=(const SyslogConnection &) = delete;

    // Connected (for UDP: the address is known); only the sending thread asks.
    bool IsOpen() const { return connected_; }
    bool IsStream() const { return FormOf(target_.transport).stream; }

    // Resolves the target's name and connects to the first address that
    // takes the connection, giving up on one at the stop time or after
    // kConnectTimeout. On failure, error says why.
    bool Connect(const SyslogStopTime &stop, std::string &error);

    // A datagram: one message in one datagram. A stream: bytes, all of them;
    // accepted tells how many went out, also when it fails.
    SyslogSendOutcome Send(std::string_view bytes, const SyslogStopTime &stop,
                           std::size_t &accepted, std::string &error);

    void Close();

    // The end of sending: a stream is half-closed and kept until the
    // collector closes it too, at most until the stop time, with what it
    // sends read and ignored, so that the close never resets the connection
    // and discards what the kernel still holds for the collector.
    void CloseAfterSending(const SyslogStopTime &stop);

    // For a forked child, which drops the parent's socket without touching
    // anything else of this object: the descriptor, connected or not yet, or
    // -1. A socket is opened and recorded, and unrecorded and closed, in a
    // ForkExclusionRegion (ForkExclusion.h), so that a child never holds the
    // number of a descriptor it does not have.
    int Descriptor() const { return descriptor_.load(); }

    static constexpr std::chrono::seconds kConnectTimeout{5};

private:
    // Opens a non-blocking socket that closes on exec and records it.
    int OpenSocket(int family, int type);
    bool ConnectUnix(const SyslogStopTime &stop, std::string &error);
    bool ConnectInet(const SyslogStopTime &stop, std::string &error);
    // Whether a stream's collector closed the connection, found before a
    // frame is lost in a dead socket. Bytes it sent are read and ignored:
    // left unread, they would make the close a reset.
    bool PeerHasClosed();
    // Reads and ignores what the collector sent; false once it has closed
    // the connection or it failed.
    bool DiscardWhatCameIn(int fd);
    std::string Failure(std::string_view what, int error) const;

    SyslogTarget target_;
    SyslogResolver resolver_;
    std::atomic<int> descriptor_{-1};
    bool connected_ = false;
};

} // namespace pelmbaseutil

#endif

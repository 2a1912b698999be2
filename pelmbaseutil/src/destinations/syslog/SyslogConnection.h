// A connection to the syslog collector, owned by the client's sending
// thread: connecting, sending and closing, whatever carries the messages (a
// plain socket, SyslogSocketConnection.h; TLS over TCP; RELP). The target's row
// (SyslogTarget.h) makes the right one. Every wait is cut into short slices
// that look again at a stop time, which another thread (the shut-down) may
// move nearer at any moment.
#ifndef PELMBASEUTIL_SYSLOG_SYSLOGCONNECTION_H
#define PELMBASEUTIL_SYSLOG_SYSLOGCONNECTION_H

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
    // Every byte was handed over (to the kernel, or to the TLS session and
    // from there to the kernel).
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
    virtual ~SyslogConnection() = default;
    SyslogConnection(const SyslogConnection &) = delete;
    SyslogConnection &operator=(const SyslogConnection &) = delete;

    // Connected (for UDP: the address is known); only the sending thread asks.
    virtual bool IsOpen() const = 0;
    // A byte stream of octet-counted frames; else one message per datagram.
    virtual bool IsStream() const = 0;

    // Connects, giving up at the stop time or after kConnectTimeout for each
    // address, a handshake included. On failure, error says why.
    virtual bool Connect(const SyslogStopTime &stop, std::string &error) = 0;

    // A datagram: one message in one datagram. A stream: bytes, all of them;
    // accepted tells how many went out, also when it fails.
    virtual SyslogSendOutcome Send(std::string_view bytes, const SyslogStopTime &stop,
                                   std::size_t &accepted, std::string &error) = 0;

    // Closes at once, sending nothing more.
    virtual void Close() = 0;

    // The end of sending: ends the connection so that the collector keeps
    // what it was sent, at most until the stop time.
    virtual void CloseAfterSending(const SyslogStopTime &stop) = 0;

    // A connection that confirms delivery (RELP, SyslogRelpConnection.h)
    // takes one whole message per Send, and Sent means only that it went
    // out: a message is delivered once TakeAcknowledged has counted it, and
    // CloseAfterSending waits for the acknowledgement of the rest.
    virtual bool ConfirmsDelivery() const { return false; }
    // How many messages sent became acknowledged since the last call, the
    // oldest first.
    virtual std::size_t TakeAcknowledged() { return 0; }

    // For a forked child, which closes the parent's descriptor without
    // touching anything else of this object (so that it sends nothing on
    // it): the descriptor, connected or not yet, or -1. It is recorded when
    // opened and unrecorded before it is closed in a ForkExclusionRegion
    // (ForkExclusion.h), so that a child never holds the number of a
    // descriptor it does not have. Any thread may ask.
    virtual int Descriptor() const = 0;

    static constexpr std::chrono::seconds kConnectTimeout{5};

protected:
    SyslogConnection() = default;
};

} // namespace pelmbaseutil

#endif

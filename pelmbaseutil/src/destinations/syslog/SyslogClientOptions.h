// What a syslog client is made with, and what it counts (SyslogClient.h).
#ifndef PELMBASEUTIL_SYSLOG_SYSLOGCLIENTOPTIONS_H
#define PELMBASEUTIL_SYSLOG_SYSLOGCLIENTOPTIONS_H

#include "destinations/syslog/SyslogMessage.h"
#include "destinations/syslog/SyslogTarget.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace pelmbaseutil
{

inline constexpr std::size_t kDefaultSyslogQueueLines = 10000;
inline constexpr std::size_t kDefaultSyslogQueueBytes = std::size_t{16} << 20;
// The queue keeps an offset for each line it may hold, allocated with it, and
// its ring holds fewer than a million records anyway.
inline constexpr std::size_t kMaxSyslogQueueLines = 1000000;
inline constexpr std::size_t kMaxSyslogDatagramBytes = 8096;

// How a TLS connection verifies its server and shows itself
// (SyslogOptions::tlsCaFile and the rest, DebugMgrOptions.h).
struct SyslogTlsOptions
{
    // Empty: the system's trust store.
    std::string caFile;
    // Empty: the target's host.
    std::string peerName;
    // Both or neither: the client's certificate and its key.
    std::string certFile;
    std::string keyFile;
};

struct SyslogClientOptions
{
    // Where to send; the default is kDefaultSyslogTarget.
    SyslogTarget target = *ParseSyslogTarget(kDefaultSyslogTarget);
    // The header fields; the process id is always the sending process's.
    SyslogIdentity identity = DefaultSyslogIdentity();
    // The messages' form (SyslogLocalMessage.h or SyslogMessage.h): Auto
    // sends the local form on a unix socket, RFC 5424 elsewhere.
    SyslogFormat format = SyslogFormat::Auto;
    // For a TLS target.
    SyslogTlsOptions tls;
    // Bounds of the queue (SyslogClient.h): lines, and the bytes of its ring.
    std::size_t queueLines = kDefaultSyslogQueueLines;
    std::size_t queueBytes = kDefaultSyslogQueueBytes;
    std::chrono::milliseconds reconnectMin{100};
    std::chrono::milliseconds reconnectMax{10000};
    std::chrono::milliseconds shutdownBound{2000};
    // Takes the client's warnings for the host's standard error, one line's
    // text each: the first failure to reach the collector and the first after
    // each recovery (from the sending thread), and the traces a shut-down
    // lost (from Shutdown). Empty: they are not told.
    std::function<void(const std::string &)> warn;
};

struct SyslogClientStats
{
    // Messages handed whole to the kernel, drop notices included.
    std::uint64_t sent = 0;
    // Records dropped at the queue's bounds or after Shutdown, left at the
    // end of the shut-down bound, or refused by the collector's socket.
    std::uint64_t lost = 0;
    // Messages sent with their text cut to the datagram size.
    std::uint64_t cut = 0;
    // Records waiting, the ones being sent included.
    std::size_t queued = 0;
    // A socket to the collector is open (for UDP: the address is known).
    bool connected = false;
    // Why the last connection or send failed; empty when none has.
    std::string lastError;
};

} // namespace pelmbaseutil

#endif

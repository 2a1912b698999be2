// Where the syslog client sends: a target text parsed into its transport and
// address. Parsing resolves no names, so that a collector that is not there
// yet, or a name the resolver does not know yet, is no error here: the client
// resolves and connects when it sends.
#ifndef PELMBASEUTIL_SYSLOG_SYSLOGTARGET_H
#define PELMBASEUTIL_SYSLOG_SYSLOGTARGET_H

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pelmbaseutil
{

class SyslogConnection;
struct SyslogClientOptions;

// The local syslog daemon's socket.
inline constexpr std::string_view kDefaultSyslogTarget = "unix:/dev/log";

enum class SyslogTransport
{
    // A datagram socket in the file system: one message per datagram.
    UnixDatagram,
    // One message per datagram.
    Udp,
    // A stream of octet-counted frames: "<length> <message>".
    Tcp,
    // Octet-counted frames as on Tcp, in a TLS session
    // (SyslogTlsConnection.h).
    Tls,
    // RELP (librelp): one message per frame, each acknowledged by the
    // collector; RelpTls over TLS.
    Relp,
    RelpTls
};

// What the client asks of a transport: one row per transport, in
// SyslogTarget.cpp, so that a new transport is a row there and its
// connection (SyslogConnection.h).
struct SyslogTransportForm
{
    SyslogTransport transport;
    // The target's prefix: "unix:".
    std::string_view scheme;
    // How help shows the target: "unix:<path>".
    std::string_view shown;
    // The rest is a path in the file system; else "<host>:<port>".
    bool inFileSystem;
    // A byte stream of octet-counted frames; else one message per datagram.
    bool stream;
    // SyslogFormat::Auto sends the line syslog(3) sends (a local collector's
    // socket); else RFC 5424.
    bool localFormByDefault;
    // Sends through OpenSSL, which then must outlive what the client still
    // sends at exit() (SyslogOpenssl.h).
    bool usesOpenssl;
    // Makes the transport's connection to options.target, not connected yet.
    std::unique_ptr<SyslogConnection> (*open)(const SyslogClientOptions &options);
};

// Every transport's row, in the order kSyslogTargetForms lists them.
struct SyslogTransportForms
{
    const SyslogTransportForm *first;
    const SyslogTransportForm *last;
    const SyslogTransportForm *begin() const { return first; }
    const SyslogTransportForm *end() const { return last; }
};
SyslogTransportForms AllSyslogTransportForms();
const SyslogTransportForm &FormOf(SyslogTransport transport);

struct SyslogTarget
{
    SyslogTransport transport = SyslogTransport::UnixDatagram;
    // The socket's path, for UnixDatagram.
    std::string path;
    // A host name, an IPv4 literal or an IPv6 literal (without its
    // brackets), for Udp, Tcp and Tls.
    std::string host;
    // The port in decimal, 1 to 65535, for Udp, Tcp and Tls.
    std::string port;
};

// The forms ParseSyslogTarget reads, as help and warnings show them: the
// rows' shown forms (a test checks).
inline constexpr std::string_view kSyslogTargetForms =
    "unix:<path>, udp:<host>:<port>, tcp:<host>:<port>, tls:<host>:<port>, relp:<host>:<port> or "
    "relp+tls:<host>:<port>";

// Parses one of
//     unix:<path>            a path of 1 to 107 bytes (what a socket address
//                            holds), without a zero byte
//     udp:<host>:<port>      host: a name of letters, digits, '-', '_' and
//     tcp:<host>:<port>      '.' (at most 253 bytes), an IPv4 literal, or an
//     tls:<host>:<port>      IPv6 literal in brackets ("udp:[::1]:514");
//     relp:<host>:<port>
//     relp+tls:<host>:<port>
//                            port: 1 to 65535 in decimal digits
// and nothing else: no blanks, no empty parts, no port for unix.
std::optional<SyslogTarget> ParseSyslogTarget(std::string_view text);

// The target as ParseSyslogTarget reads it, for messages about it.
std::string SyslogTargetText(const SyslogTarget &target);

} // namespace pelmbaseutil

#endif

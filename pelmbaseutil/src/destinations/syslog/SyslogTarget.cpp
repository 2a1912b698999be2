#include "destinations/syslog/SyslogTarget.h"

#include "destinations/syslog/SyslogRelpConnection.h"
#include "destinations/syslog/SyslogSocketConnection.h"
#include "destinations/syslog/SyslogTlsConnection.h"

#include <arpa/inet.h>
#include <sys/un.h>

#include <iterator>

namespace pelmbaseutil
{

namespace
{

constexpr SyslogTransportForm kTransportForms[] = {
    {SyslogTransport::UnixDatagram, "unix:", "unix:<path>", true, false, true, false,
     SyslogSocketConnection::Open},
    {SyslogTransport::Udp, "udp:", "udp:<host>:<port>", false, false, false, false,
     SyslogSocketConnection::Open},
    {SyslogTransport::Tcp, "tcp:", "tcp:<host>:<port>", false, true, false, false,
     SyslogSocketConnection::Open},
    {SyslogTransport::Tls, "tls:", "tls:<host>:<port>", false, true, false, true,
     SyslogTlsConnection::Open},
    {SyslogTransport::Relp, "relp:", "relp:<host>:<port>", false, false, false, false,
     SyslogRelpConnection::Open},
    {SyslogTransport::RelpTls, "relp+tls:", "relp+tls:<host>:<port>", false, false, false, true,
     SyslogRelpConnection::Open},
};
constexpr std::size_t kMaxHostNameBytes = 253;
// The path and its terminating zero byte fill sockaddr_un::sun_path.
constexpr std::size_t kMaxSocketPathBytes = sizeof(sockaddr_un::sun_path) - 1;

// Spelled-out ranges keep the answer independent of the locale. A colon must stay excluded, since
// the parser splits an unbracketed host at the first one.
bool IsHostNameByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

bool IsHostName(std::string_view host)
{
    if (host.empty() || host.size() > kMaxHostNameBytes)
    {
        return false;
    }
    for (const char c : host)
    {
        if (!IsHostNameByte(c))
        {
            return false;
        }
    }
    return true;
}

bool IsIpv6Literal(std::string_view host)
{
    // inet_pton needs a terminating zero byte, which a view into a longer text does not have.
    const std::string text(host);
    in6_addr address{};
    return inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

bool IsPort(std::string_view port)
{
    // Five digits at most keep value below 100000, so it cannot overflow. "65536" passes here and
    // fails the range check at the end; "00514" is accepted and kept as written.
    if (port.empty() || port.size() > 5)
    {
        return false;
    }
    unsigned value = 0;
    for (const char c : port)
    {
        if (c < '0' || c > '9')
        {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value >= 1 && value <= 65535;
}

// "<host>:<port>" or "[<IPv6 literal>]:<port>".
std::optional<SyslogTarget> ParseHostAndPort(SyslogTransport transport, std::string_view text)
{
    std::string_view host;
    std::string_view rest;
    if (!text.empty() && text.front() == '[')
    {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos)
        {
            return std::nullopt;
        }
        // For "[::1]:514" the bracket closes at index 4, which gives the host "::1" and the rest
        // ":514".
        host = text.substr(1, close - 1);
        rest = text.substr(close + 1);
        if (!IsIpv6Literal(host))
        {
            return std::nullopt;
        }
    }
    else
    {
        const std::size_t colon = text.find(':');
        if (colon == std::string_view::npos)
        {
            return std::nullopt;
        }
        host = text.substr(0, colon);
        // The rest keeps its colon, so both branches meet the same check below. An IPv6 address
        // without brackets, such as "::1", splits at index 0 and fails on its empty host.
        rest = text.substr(colon);
        if (!IsHostName(host))
        {
            return std::nullopt;
        }
    }
    if (rest.empty() || rest.front() != ':' || !IsPort(rest.substr(1)))
    {
        return std::nullopt;
    }
    SyslogTarget target;
    target.transport = transport;
    target.host = std::string(host);
    target.port = std::string(rest.substr(1));
    return target;
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    // substr stops at the end of a shorter text, which then compares unequal.
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

SyslogTransportForms AllSyslogTransportForms()
{
    // The pointers lead into a static table, so they stay valid for the whole run.
    return SyslogTransportForms{std::begin(kTransportForms), std::end(kTransportForms)};
}

const SyslogTransportForm &FormOf(SyslogTransport transport)
{
    for (const SyslogTransportForm &form : kTransportForms)
    {
        if (form.transport == transport)
        {
            return form;
        }
    }
    // Reached only for a value without a row; it keeps the returned reference valid.
    return kTransportForms[0];
}

std::optional<SyslogTarget> ParseSyslogTarget(std::string_view text)
{
    for (const SyslogTransportForm &form : kTransportForms)
    {
        if (!StartsWith(text, form.scheme))
        {
            continue;
        }
        const std::string_view rest = text.substr(form.scheme.size());
        if (!form.inFileSystem)
        {
            // Once a prefix matches, the outcome is final and no later row is tried.
            return ParseHostAndPort(form.transport, rest);
        }
        // ConnectUnix copies the path into a fixed array without checking its length, so this
        // limit must hold. A zero byte inside would cut the path short.
        if (rest.empty() || rest.size() > kMaxSocketPathBytes ||
            rest.find('\0') != std::string_view::npos)
        {
            return std::nullopt;
        }
        SyslogTarget target;
        target.transport = form.transport;
        target.path = std::string(rest);
        return target;
    }
    return std::nullopt;
}

std::string SyslogTargetText(const SyslogTarget &target)
{
    const SyslogTransportForm &form = FormOf(target.transport);
    std::string text(form.scheme);
    if (form.inFileSystem)
    {
        return text + target.path;
    }
    // Only an IPv6 literal can hold a colon after parsing. Host "::1" with port "514" on Udp
    // becomes "udp:[::1]:514", which parses back to the same target.
    const bool bracketed = target.host.find(':') != std::string::npos;
    text += bracketed ? "[" + target.host + "]" : target.host;
    text += ':';
    text += target.port;
    return text;
}

} // namespace pelmbaseutil

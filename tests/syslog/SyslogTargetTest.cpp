/*
 * Checks the parser for syslog target strings from two tables, one of texts it must take and one
 * of texts it must refuse. An accepted row is parsed, compared part by part, and then turned back
 * into text, so parser and formatter are held to the same spelling. A refused row only has to give
 * an empty optional. The two tables share the longest socket path, which pins the length limit
 * from both sides.
 */
#include "NamedRows.h"

#include "destinations/syslog/SyslogTarget.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace norv::testing
{
namespace
{

using pelmbaseutil::ParseSyslogTarget;
using pelmbaseutil::SyslogTarget;
using pelmbaseutil::SyslogTargetText;
using pelmbaseutil::SyslogTransport;

// A socket row leaves host and port empty, and a network row leaves path empty, so a part that
// lands in the wrong field fails the comparison.
struct GoodTarget
{
    std::string name;
    std::string text;
    SyslogTransport transport;
    std::string path;
    // Without the brackets an IPv6 address has in the text: "udp:[::1]:514" gives "::1".
    std::string host;
    std::string port;
};

using GoodTargetTest = WithParam<::testing::Test, GoodTarget>;

TEST_P(GoodTargetTest, ParsesIntoItsParts)
{
    const GoodTarget &row = GetParam();
    const std::optional<SyslogTarget> target = ParseSyslogTarget(row.text);
    // Stops the test here on a refused text, as the lines below dereference the optional.
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->transport, row.transport);
    EXPECT_EQ(target->path, row.path);
    EXPECT_EQ(target->host, row.host);
    EXPECT_EQ(target->port, row.port);
    // The way back has to restore what parsing took off, such as the brackets around "::1", so
    // each row's text must be in the exact form the formatter writes.
    EXPECT_EQ(SyslogTargetText(*target), row.text);
}

// 1 + 106 = 107 characters: with the terminating zero this fills the 108 bytes of sun_path in
// Linux's sockaddr_un.
const std::string LongestPath = "/" + std::string(106, 'p');

INSTANTIATE_TEST_SUITE_P(
    Targets, GoodTargetTest,
    ::testing::Values(
        GoodTarget{"DefaultSocket", "unix:/dev/log", SyslogTransport::UnixDatagram, "/dev/log", "",
                   ""},
        GoodTarget{"RelativeSocket", "unix:run/log.sock", SyslogTransport::UnixDatagram,
                   "run/log.sock", "", ""},
        GoodTarget{"LongestSocketPath", "unix:" + LongestPath, SyslogTransport::UnixDatagram,
                   LongestPath, "", ""},
        GoodTarget{"SocketPathWithColonAndBlank", "unix:/tmp/a b:c", SyslogTransport::UnixDatagram,
                   "/tmp/a b:c", "", ""},
        GoodTarget{"UdpName", "udp:localhost:514", SyslogTransport::Udp, "", "localhost", "514"},
        GoodTarget{"UdpIpv4", "udp:127.0.0.1:1", SyslogTransport::Udp, "", "127.0.0.1", "1"},
        GoodTarget{"UdpIpv6", "udp:[::1]:514", SyslogTransport::Udp, "", "::1", "514"},
        GoodTarget{"TcpDottedName", "tcp:log-host_1.example.org:6514", SyslogTransport::Tcp, "",
                   "log-host_1.example.org", "6514"},
        GoodTarget{"TcpIpv6HighestPort", "tcp:[2001:db8::1]:65535", SyslogTransport::Tcp, "",
                   "2001:db8::1", "65535"},
        GoodTarget{"TcpIpv4MappedIpv6", "tcp:[::ffff:127.0.0.1]:514", SyslogTransport::Tcp, "",
                   "::ffff:127.0.0.1", "514"},
        GoodTarget{"TlsName", "tls:logs.example.net:6514", SyslogTransport::Tls, "",
                   "logs.example.net", "6514"},
        GoodTarget{"TlsIpv6", "tls:[::1]:6514", SyslogTransport::Tls, "", "::1", "6514"},
        GoodTarget{"RelpName", "relp:logs.example.net:2514", SyslogTransport::Relp, "",
                   "logs.example.net", "2514"},
        GoodTarget{"RelpTlsIpv6", "relp+tls:[::1]:2515", SyslogTransport::RelpTls, "", "::1",
                   "2515"}),
    RowName());

struct BadTarget
{
    std::string name;
    std::string text;
};

using BadTargetTest = WithParam<::testing::Test, BadTarget>;

TEST_P(BadTargetTest, IsRefused)
{
    EXPECT_FALSE(ParseSyslogTarget(GetParam().text).has_value());
}

// Several rows sit just past a limit: the path of 108 characters, port 65536, the host of 254.
// "000514" has an in-range value but six digits, one more than 65535 needs. The zero-byte row
// passes its length, 13, because a string built from the bare literal would end at the zero and
// leave the ordinary path "/tmp/a".
INSTANTIATE_TEST_SUITE_P(
    Targets, BadTargetTest,
    ::testing::Values(
        BadTarget{"Empty", ""}, BadTarget{"NoTransport", "/dev/log"},
        BadTarget{"UnknownTransport", "file:/var/log/x"},
        BadTarget{"UpperCaseTransport", "TCP:host:514"}, BadTarget{"UnixWithoutPath", "unix:"},
        BadTarget{"UnixPathTooLong", "unix:" + LongestPath + "p"},
        BadTarget{"UnixPathWithZeroByte", std::string("unix:/tmp/a\0b", 13)},
        BadTarget{"UdpWithoutAddress", "udp:"}, BadTarget{"UdpWithoutPort", "udp:host"},
        BadTarget{"UdpEmptyPort", "udp:host:"}, BadTarget{"UdpWithoutHost", "udp::514"},
        BadTarget{"PortZero", "udp:host:0"}, BadTarget{"PortTooHigh", "udp:host:65536"},
        BadTarget{"PortTooLong", "udp:host:000514"}, BadTarget{"PortWithSign", "udp:host:+514"},
        BadTarget{"PortWithLetters", "tcp:host:514x"}, BadTarget{"PortByName", "tcp:host:syslog"},
        BadTarget{"TwoPorts", "tcp:host:514:515"}, BadTarget{"TrailingBlank", "tcp:host:514 "},
        BadTarget{"BlankInHost", "tcp:log host:514"}, BadTarget{"SlashInHost", "tcp:host/x:514"},
        BadTarget{"HostTooLong", "tcp:" + std::string(254, 'h') + ":514"},
        BadTarget{"Ipv6WithoutBrackets", "udp:::1:514"},
        BadTarget{"Ipv6WithoutClosingBracket", "udp:[::1:514"},
        BadTarget{"Ipv6WithoutColon", "udp:[::1]514"}, BadTarget{"Ipv6WithoutPort", "udp:[::1]:"},
        BadTarget{"EmptyBrackets", "udp:[]:514"},
        BadTarget{"NameInBrackets", "udp:[localhost]:514"},
        BadTarget{"Ipv4InBrackets", "udp:[127.0.0.1]:514"},
        BadTarget{"TlsWithoutPort", "tls:logs.example.net"},
        BadTarget{"TlsWithAPath", "tls:/dev/log"}),
    RowName());

} // namespace
} // namespace norv::testing

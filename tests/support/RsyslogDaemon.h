// A real rsyslogd of a test's own: started as a child of the test process,
// listening on two unix datagram sockets in the test's folder and on UDP and
// TCP ports of 127.0.0.1 that the system chooses, and writing every message
// it receives to a file, one JSON object per line (RsyslogReceived.h). The
// daemon is stopped by its pid when the object goes, whatever the test did;
// it also gets SIGTERM if the test process dies first.
//
// The socket of UnixTarget parses messages with imuxsock's defaults, as
// Debian's own configuration parses /dev/log (the local form of syslog(3));
// the one of Rfc5424UnixTarget turns imuxsock's own parser off and reads the
// host name, so that it parses RFC 5424. The configuration turns off what
// would change a message on its way: the escaping of control characters on
// receipt, and the 8 KiB message limit (it is 256 KiB here). Messages of the
// daemon itself go to a file of their own.
//
// With ListenWithTls before Start, it also takes syslog over TLS: imtcp with
// the openssl stream driver (the Debian package rsyslog-openssl) on another
// port of 127.0.0.1, with octet-counted frames as on its TCP port. Each TCP
// input writes the port it took to a file of its own ("<input>.port"),
// which is how the first start tells its inputs apart.
//
// With ListenWithRelp before Start, it also takes RELP (imrelp, the Debian
// package rsyslog-relp), with TLS or without, on a port of 127.0.0.1 that
// the first start finds as the one TCP port no other input took.
// Needs no GoogleTest: failures are thrown as std::runtime_error.
#ifndef NORV_TESTS_RSYSLOGDAEMON_H
#define NORV_TESTS_RSYSLOGDAEMON_H

#include "RsyslogReceived.h"
#include "TestCertificates.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/types.h>

namespace norv::testing
{

// The path of rsyslogd, which lives in /usr/sbin on Debian, where a user's
// PATH may not look; throws when it is not installed.
std::string FindRsyslogd();

// How the TLS input shows itself and whom it takes.
struct RsyslogTlsListener
{
    // The server's certificate and key.
    CertificateFiles server;
    // The CA that a client's certificate must chain to.
    std::filesystem::path caFile;
    // Refuses a client without a certificate that chains to caFile (rsyslog's
    // authMode "x509/certvalid"); else asks for none ("anon").
    bool clientCertificateRequired = false;
};

// An imrelp input; with tls, it shows the server's certificate and asks the
// client for none.
struct RsyslogRelpListener
{
    bool tls = false;
    CertificateFiles server;
};

class RsyslogDaemon
{
public:
    // Writes nothing and starts nothing yet; folder must exist.
    explicit RsyslogDaemon(std::filesystem::path folder);
    ~RsyslogDaemon();
    RsyslogDaemon(const RsyslogDaemon &) = delete;
    RsyslogDaemon &operator=(const RsyslogDaemon &) = delete;

    // Starts the daemon and returns once it listens on all three inputs. The
    // first start takes ports that the system chooses; a later one takes the
    // same ports and socket path again, as a restarted collector would.
    void Start();
    // SIGTERM to the daemon's pid, then SIGKILL if it has not gone after 10 s;
    // returns once it has been reaped. Harmless when it is not running.
    void Stop();
    bool IsRunning() const { return pid > 0; }
    // SIGSTOP to the daemon, returning once every thread of it has stopped:
    // the signal stops one thread, which stops the others when it runs, so
    // another may still take and acknowledge messages for a while after
    // kill() returned. A frozen daemon's kernel still takes connections and
    // bytes; the daemon answers none.
    void Freeze() const;
    // SIGCONT to the daemon.
    void Thaw() const;
    // The daemon's process id, or -1 when it is not running.
    pid_t Pid() const { return pid; }

    // Adds the TLS input, before Start; a later Start keeps it.
    void ListenWithTls(RsyslogTlsListener listener);
    // Adds the imrelp input, before Start; a later Start keeps it.
    void ListenWithRelp(RsyslogRelpListener listener);

    // Targets as the syslog client parses them; UDP, TCP and TLS after a
    // Start.
    std::string UnixTarget() const;
    std::string Rfc5424UnixTarget() const;
    std::string UdpTarget() const;
    std::string TcpTarget() const;
    std::string TlsTarget() const;
    // "relp:" or "relp+tls:" and the imrelp input's address.
    std::string RelpTarget() const;

    // Every message written so far, in order.
    std::vector<RsyslogMessage> Received() const;
    // Polls Received until done says yes or the time is up; returns the last
    // messages read either way.
    std::vector<RsyslogMessage>
    WaitForReceived(const std::function<bool(const std::vector<RsyslogMessage> &)> &done,
                    std::chrono::seconds patience = std::chrono::seconds(60)) const;
    // Polls Received until it holds at least count messages.
    std::vector<RsyslogMessage> WaitForCount(std::size_t count) const;

    // The file it writes the messages to.
    std::filesystem::path ReceivedFile() const { return folder / "received.jsonl"; }

    // What the daemon said about itself, for failure messages.
    std::string OwnMessages() const;

private:
    void WriteConfig() const;
    void WaitUntilListening();
    // The ports of the daemon's listening "tcp" or bound "udp" sockets,
    // found through /proc.
    std::set<int> FindPorts(const std::string &protocol) const;
    // The port a TCP input wrote to "<input>.port"; 0 while there is none.
    int PortInFile(const std::string &input) const;
    // The input line of the TLS listener.
    std::string TlsInput() const;
    // The module and input lines of the imrelp listener.
    std::string RelpInput() const;
    [[noreturn]] void Fail(const std::string &what);

    std::filesystem::path folder;
    pid_t pid = -1;
    // 0 until the first start has learnt them.
    int udpPort = 0;
    int tcpPort = 0;
    int tlsPort = 0;
    std::optional<RsyslogTlsListener> tls;
    int relpPort = 0;
    std::optional<RsyslogRelpListener> relp;
};

} // namespace norv::testing

#endif

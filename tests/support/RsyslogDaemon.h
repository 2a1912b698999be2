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
// ListenForRelp adds an imrelp listener (RELP, with TLS or without) on a
// third port of 127.0.0.1.
// Needs no GoogleTest: failures are thrown as std::runtime_error.
#ifndef NORV_TESTS_RSYSLOGDAEMON_H
#define NORV_TESTS_RSYSLOGDAEMON_H

#include "RsyslogReceived.h"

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

// An imrelp listener; with tls, it shows certFile (signed by caFile's CA)
// and asks the client for no certificate.
struct RsyslogRelpListener
{
    bool tls = false;
    std::filesystem::path caFile;
    std::filesystem::path certFile;
    std::filesystem::path keyFile;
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
    // Listens for RELP too from the next Start on (rsyslog-relp).
    void ListenForRelp(RsyslogRelpListener listener);
    // SIGTERM to the daemon's pid, then SIGKILL if it has not gone after 10 s;
    // returns once it has been reaped. Harmless when it is not running.
    void Stop();
    bool IsRunning() const { return pid > 0; }
    // The daemon's process id, or -1 when it is not running.
    pid_t Pid() const { return pid; }

    // Targets as the syslog client parses them; UDP and TCP after a Start.
    std::string UnixTarget() const;
    std::string Rfc5424UnixTarget() const;
    std::string UdpTarget() const;
    std::string TcpTarget() const;
    // "relp:" or "relp+tls:" and the listener's address, after a Start.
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
    // The imrelp module and input, when ListenForRelp asked for them.
    std::string RelpInput() const;
    void WaitUntilListening();
    // The ports of the daemon's listening "tcp" or bound "udp" sockets,
    // found through /proc.
    std::set<int> FindPorts(const std::string &protocol) const;
    // The ports it listens on for TCP, told apart: imtcp's from its port
    // file the first time, and the other one is imrelp's. False while it
    // does not listen on them all yet.
    bool FindTcpPorts(int &tcpNow, int &relpNow) const;
    [[noreturn]] void Fail(const std::string &what);

    std::filesystem::path folder;
    pid_t pid = -1;
    // 0 until the first start has learnt them.
    int udpPort = 0;
    int tcpPort = 0;
    std::optional<RsyslogRelpListener> relp;
    int relpPort = 0;
};

} // namespace norv::testing

#endif

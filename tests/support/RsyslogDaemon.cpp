#include "RsyslogDaemon.h"

#include "DaemonChild.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include <sys/wait.h>
#include <unistd.h>

namespace norv::testing
{

namespace
{

// StartPatience bounds the wait for the inputs and StopPatience is handed to StopDaemonChild;
// PollInterval is the pause between rounds of both polling loops.
constexpr std::chrono::seconds StartPatience{30};
constexpr std::chrono::seconds StopPatience{10};
constexpr std::chrono::milliseconds PollInterval{20};

// A file that does not exist yet gives an empty string, since the iterator of a stream that failed
// to open equals the end iterator at once. OwnMessages needs this when the daemon has written no
// log.
std::string ReadWholeFile(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Whether each thread of a process is stopped ("T" in its stat, after the
// name in parentheses).
bool EveryThreadStopped(pid_t process)
{
    std::error_code error;
    for (std::filesystem::directory_iterator
             task("/proc/" + std::to_string(process) + "/task", error),
         end;
         !error && task != end; task.increment(error))
    {
        const std::string stat = ReadWholeFile(task->path() / "stat");
        const std::size_t nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos || stat.compare(nameEnd, 3, ") T") != 0)
        {
            return false;
        }
    }
    return !error;
}

// The socket inodes among a process's descriptors.
std::set<std::string> SocketInodes(pid_t process)
{
    std::set<std::string> inodes;
    std::error_code error;
    const std::filesystem::path fds = "/proc/" + std::to_string(process) + "/fd";
    // The error code overloads keep a process that has just gone from throwing here: the loop ends
    // and the inodes gathered so far are returned.
    for (std::filesystem::directory_iterator entry(fds, error), end; !error && entry != end;
         entry.increment(error))
    {
        // A descriptor can close between the listing and the reading of its link. It has an error
        // code of its own, so that it is skipped without ending the loop.
        std::error_code unreadable;
        const std::string link = std::filesystem::read_symlink(entry->path(), unreadable).string();
        const std::string prefix = "socket:[";
        if (!unreadable && link.compare(0, prefix.size(), prefix) == 0)
        {
            // Cuts the number out of the brackets: "socket:[48213]" has 14 characters, 8 of them
            // the prefix and 1 the closing bracket, which leaves the 5 of "48213".
            inodes.insert(link.substr(prefix.size(), link.size() - prefix.size() - 1));
        }
    }
    return inodes;
}

} // namespace

std::string FindRsyslogd()
{
    // With PATH unset the list becomes ":/usr/sbin:/sbin", whose first entry is empty; the loop
    // skips empty entries, which would otherwise look for /rsyslogd in the root folder.
    std::string folders = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    folders += ":/usr/sbin:/sbin";
    std::istringstream list(folders);
    for (std::string folder; std::getline(list, folder, ':');)
    {
        const std::string candidate = folder + "/rsyslogd";
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0)
        {
            return candidate;
        }
    }
    throw std::runtime_error("rsyslogd not found: scripts/lib/common.sh installs the Debian "
                             "package rsyslog");
}

RsyslogDaemon::RsyslogDaemon(std::filesystem::path where) : folder(std::move(where)) {}

RsyslogDaemon::~RsyslogDaemon()
{
    // An exception that left the destructor would end the whole test process, so whatever Stop
    // throws is dropped here.
    try
    {
        Stop();
    }
    catch (...)
    {
        // Stop reaps the daemon before anything in it can throw.
    }
}

std::string RsyslogDaemon::UnixTarget() const
{
    return "unix:" + (folder / "log.sock").string();
}

std::string RsyslogDaemon::Rfc5424UnixTarget() const
{
    return "unix:" + (folder / "rfc5424.sock").string();
}

std::string RsyslogDaemon::UdpTarget() const
{
    return "udp:127.0.0.1:" + std::to_string(udpPort);
}

std::string RsyslogDaemon::TcpTarget() const
{
    return "tcp:127.0.0.1:" + std::to_string(tcpPort);
}

std::string RsyslogDaemon::TlsTarget() const
{
    return "tls:127.0.0.1:" + std::to_string(tlsPort);
}

void RsyslogDaemon::ListenWithTls(RsyslogTlsListener listener)
{
    tls = std::move(listener);
}

std::string RsyslogDaemon::RelpTarget() const
{
    return std::string(relp && relp->tls ? "relp+tls" : "relp") +
           ":127.0.0.1:" + std::to_string(relpPort);
}

void RsyslogDaemon::ListenWithRelp(RsyslogRelpListener listener)
{
    relp = std::move(listener);
}

std::string RsyslogDaemon::RelpInput() const
{
    // Needs relp to be set. The port is 0 at the first start, so the system picks one; no port
    // file is configured for this input, which is why WaitUntilListening finds its port by
    // elimination.
    std::string input = "module(load=\"imrelp\" tls.tlslib=\"openssl\")\n"
                        "input(type=\"imrelp\" address=\"127.0.0.1\" port=\"" +
                        std::to_string(relpPort) + "\"";
    if (relp->tls)
    {
        input += " tls=\"on\" tls.mycert=\"" + relp->server.certFile.string() +
                 "\" tls.myprivkey=\"" + relp->server.keyFile.string() + "\"";
    }
    return input + ")\n";
}

std::string RsyslogDaemon::TlsInput() const
{
    // Needs tls to be set, as WriteConfig checks before the call. The port file named here is the
    // one PortInFile("tls") reads.
    const std::string path = folder.string();
    return "input(type=\"imtcp\" address=\"127.0.0.1\" port=\"" + std::to_string(tlsPort) +
           "\" listenPortFileName=\"" + path + "/tls.port\" streamDriver.name=\"ossl\"" +
           " streamDriver.mode=\"1\" streamDriver.authMode=\"" +
           (tls->clientCertificateRequired ? "x509/certvalid" : "anon") +
           "\" streamDriver.CAFile=\"" + tls->caFile.string() + "\" streamDriver.CertFile=\"" +
           tls->server.certFile.string() + "\" streamDriver.KeyFile=\"" +
           tls->server.keyFile.string() + "\")\n";
}

void RsyslogDaemon::WriteConfig() const
{
    // Written anew at each start, because the port members change: they are 0 the first time and
    // hold the learnt ports afterwards. The rule on rsyslogd's own messages must stand before the
    // last action, since its "stop" is what keeps them out of received.jsonl and so out of the
    // counts that tests wait for.
    const std::string path = folder.string();
    std::ofstream config(folder / "rsyslog.conf", std::ios::trunc);
    config << "global(maxMessageSize=\"256k\" parser.escapeControlCharactersOnReceive=\"off\""
           << " workDirectory=\"" << path << "\")\n"
           << "module(load=\"imuxsock\" sysSock.use=\"off\")\n"
           << "module(load=\"imudp\")\n"
           << "module(load=\"imtcp\")\n"
           // The socket of UnixTarget parses as Debian's own configuration
           // has it parse /dev/log: imuxsock's defaults.
           << "input(type=\"imuxsock\" socket=\"" << path << "/log.sock\""
           << " rateLimit.interval=\"0\")\n"
           << "input(type=\"imuxsock\" socket=\"" << path << "/rfc5424.sock\""
           << " useSpecialParser=\"off\" parseHostname=\"on\" rateLimit.interval=\"0\")\n"
           << "input(type=\"imudp\" address=\"127.0.0.1\" port=\"" << udpPort << "\""
           << " rcvbufSize=\"1m\")\n"
           << "input(type=\"imtcp\" address=\"127.0.0.1\" port=\"" << tcpPort
           << "\""
           // Only with a port file does imtcp take port 0; the port is read
           // from /proc all the same, since a fixed port writes no file.
           << " listenPortFileName=\"" << path << "/tcp.port\")\n"
           << (tls ? TlsInput() : std::string()) << (relp ? RelpInput() : std::string())
           << RsyslogTemplate("norvReceived") << "if $app-name == \"rsyslogd\" then {\n"
           << "  action(type=\"omfile\" file=\"" << path << "/rsyslogd-own.log\")\n"
           << "  stop\n"
           << "}\n"
           << "action(type=\"omfile\" file=\"" << path << "/received.jsonl\""
           << " template=\"norvReceived\")\n";
    // A stream that could not be opened ignores the writes above and stays failed, so one check
    // after them is enough to catch it.
    if (!config)
    {
        throw std::runtime_error("cannot write " + (folder / "rsyslog.conf").string());
    }
}

void RsyslogDaemon::Start()
{
    // A second child would overwrite pid, and the first could then be neither stopped nor reaped.
    if (IsRunning())
    {
        throw std::logic_error("rsyslogd is running already");
    }
    WriteConfig();
    // Everything the child needs is made before the fork: between fork and
    // exec it only makes system calls.
    const std::string program = FindRsyslogd();
    const std::string config = (folder / "rsyslog.conf").string();
    const std::string pidFile = (folder / "rsyslogd.pid").string();
    const std::string output = (folder / "rsyslogd-output.txt").string();
    // "-n" keeps rsyslogd in the foreground. Without it the daemon would fork away, and the pid
    // kept here would not be the one that waitpid, /proc and Stop have to deal with.
    const char *const argv[] = {"rsyslogd",      "-n",   "-f", config.c_str(), "-i",
                                pidFile.c_str(), nullptr};
    // pid must be set before the wait, which looks up the child's sockets by it and stops the
    // child through it on failure.
    pid = StartDaemonChild(program, argv, nullptr, output);
    WaitUntilListening();
}

void RsyslogDaemon::WaitUntilListening()
{
    const auto deadline = std::chrono::steady_clock::now() + StartPatience;
    // A first start learns each TCP input's port from its file, and the one
    // UDP port; a later one (with the ports fixed, which write no file) finds
    // them bound again.
    const bool first = tcpPort == 0;
    for (;;)
    {
        int status = 0;
        // With WNOHANG waitpid returns 0 while the child runs, so this is true only once it has
        // exited and been reaped. pid is cleared first: the system may give the number to another
        // process, and Fail calls Stop, which must not signal that one.
        if (waitpid(pid, &status, WNOHANG) == pid)
        {
            pid = -1;
            Fail("rsyslogd exited at start (status " + std::to_string(status) + ")");
        }
        const std::set<int> tcpNow = FindPorts("tcp");
        const std::set<int> udpNow = FindPorts("udp");
        // first was taken before the loop and stays true after tcpPort is set, so the ports are
        // worked out afresh each round until all of them are there.
        if (first)
        {
            tcpPort = PortInFile("tcp");
            tlsPort = tls ? PortInFile("tls") : 0;
            udpPort = udpNow.size() == 1 ? *udpNow.begin() : 0;
            // What remains after the known ports is the RELP port: listening on 40001, 40002 and
            // 40003 with 40001 in tcp.port and 40002 in tls.port leaves 40003. While a port file
            // is still missing, more than one can remain; relpPort is then 0 and the next round
            // tries again. Erasing a port of 0 changes nothing.
            std::set<int> others = tcpNow;
            others.erase(tcpPort);
            others.erase(tlsPort);
            relpPort = relp && others.size() == 1 ? *others.begin() : 0;
        }
        const auto listens = [&tcpNow](int port) { return port != 0 && tcpNow.count(port) != 0; };
        // The TLS and RELP ports count only when those listeners were asked for. A port read from
        // a file must also show up in /proc, so a number read while the file was half written does
        // not pass.
        if (std::filesystem::exists(folder / "log.sock") &&
            std::filesystem::exists(folder / "rfc5424.sock") && listens(tcpPort) &&
            (!tls || listens(tlsPort)) && (!relp || listens(relpPort)) && udpPort != 0 &&
            udpNow.count(udpPort) != 0)
        {
            return;
        }
        if (std::chrono::steady_clock::now() > deadline)
        {
            if (first)
            {
                // tcpPort of 0 is what marks a first start. Ports learnt only in part are
                // forgotten, so that a later Start lets the system choose again.
                tcpPort = tlsPort = udpPort = relpPort = 0;
            }
            Fail(first ? "rsyslogd did not listen on all its inputs in time"
                       : "rsyslogd did not get its ports back");
        }
        std::this_thread::sleep_for(PollInterval);
    }
}

int RsyslogDaemon::PortInFile(const std::string &input) const
{
    std::ifstream file(folder / (input + ".port"));
    int port = 0;
    // A file that is missing, empty or without a leading number gives 0, which the caller takes as
    // not ready yet.
    return file >> port ? port : 0;
}

std::set<int> RsyslogDaemon::FindPorts(const std::string &protocol) const
{
    // The states of /proc/net/tcp and udp: 0A is TCP_LISTEN, 07 TCP_CLOSE,
    // which is what a bound UDP socket shows.
    const std::string listening = protocol == "tcp" ? "0A" : "07";
    // The table under /proc/<pid>/net lists the sockets of the whole network namespace, other
    // processes' included. Matching by inode keeps just those this daemon holds open.
    const std::set<std::string> inodes = SocketInodes(pid);
    std::ifstream table("/proc/" + std::to_string(pid) + "/net/" + protocol);
    std::set<int> ports;
    std::string line;
    // The first line holds the column headings.
    std::getline(table, line);
    while (std::getline(table, line))
    {
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when
        // retrnsmt uid timeout inode ...
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        const std::size_t colon = local.find(':');
        if (state == listening && inodes.count(inode) != 0 && colon != std::string::npos)
        {
            // The port is hexadecimal after the colon: a local address of "0100007F:0202" gives
            // 0x0202, which is 514.
            ports.insert(std::stoi(local.substr(colon + 1), nullptr, 16));
        }
    }
    return ports;
}

void RsyslogDaemon::Stop()
{
    if (!IsRunning())
    {
        return;
    }
    // pid becomes -1 before the call, so the object counts as stopped even if StopDaemonChild
    // throws, and a second Stop returns at once.
    StopDaemonChild(std::exchange(pid, -1), StopPatience);
}

void RsyslogDaemon::Freeze() const
{
    if (kill(pid, SIGSTOP) != 0)
    {
        throw std::runtime_error("cannot stop rsyslogd " + std::to_string(pid));
    }
    const auto deadline = std::chrono::steady_clock::now() + StopPatience;
    while (!EveryThreadStopped(pid))
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            throw std::runtime_error("rsyslogd " + std::to_string(pid) + " did not stop");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void RsyslogDaemon::Thaw() const
{
    if (kill(pid, SIGCONT) != 0)
    {
        throw std::runtime_error("cannot continue rsyslogd " + std::to_string(pid));
    }
}

std::vector<RsyslogMessage> RsyslogDaemon::Received() const
{
    return ReadRsyslogFile(ReceivedFile());
}

std::vector<RsyslogMessage>
RsyslogDaemon::WaitForReceived(const std::function<bool(const std::vector<RsyslogMessage> &)> &done,
                               std::chrono::seconds patience) const
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;)
    {
        std::vector<RsyslogMessage> received = Received();
        // done is asked before the clock is looked at, so there is at least one read even with no
        // patience. A timeout is not an error here: the caller must check what it gets. A
        // malformed line does throw, out of Received.
        if (done(received) || std::chrono::steady_clock::now() > deadline)
        {
            return received;
        }
        std::this_thread::sleep_for(PollInterval);
    }
}

std::vector<RsyslogMessage> RsyslogDaemon::WaitForCount(std::size_t count) const
{
    // Uses the default patience, and may return fewer than count messages when that runs out.
    return WaitForReceived([count](const std::vector<RsyslogMessage> &received)
                           { return received.size() >= count; });
}

std::string RsyslogDaemon::OwnMessages() const
{
    return ReadWholeFile(folder / "rsyslogd-own.log") +
           ReadWholeFile(folder / "rsyslogd-output.txt");
}

void RsyslogDaemon::Fail(const std::string &what)
{
    // The child is stopped before its files are read, so that the exception carries what it wrote
    // up to its end and no daemon is left running. When it has already been reaped, Stop does
    // nothing.
    Stop();
    throw std::runtime_error(what + "; its messages:\n" + OwnMessages());
}

} // namespace norv::testing

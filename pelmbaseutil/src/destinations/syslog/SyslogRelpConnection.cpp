/*
 * Sends messages to a collector in a RELP session run by librelp, plain or over TLS. Connect drops
 * the old session, makes a client, resolves the host, probes the collector first when TLS is on,
 * opens the session and sends again what the last one left unacknowledged. A message enters kept_
 * before it is sent and leaves when the window or an orderly close shows it acknowledged, so after
 * a broken session it may arrive twice. librelp reports errors through OnError, which gathers them
 * in callError_ for the failure texts.
 */
#include "destinations/syslog/SyslogRelpConnection.h"

#include "base/ForkExclusion.h"
#include "destinations/syslog/SyslogTlsConnection.h"

#include <cstddef>
extern "C"
{
#include <librelp.h>
}

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pelmbaseutil
{

namespace
{

// Where Debian keeps the system's trust store as one file, for a relp+tls
// target without a CA file of its own (librelp takes files only).
constexpr char kSystemTrustStore[] = "/etc/ssl/certs/ca-certificates.crt";

// What a failure's reason keeps of librelp's messages during one call.
constexpr std::size_t kMaxCallErrorBytes = 400;

void DiscardDebugOutput(char *, ...) {}

// librelp's parameters are not const. The pointer lasts only as long as text does: for a
// temporary, until the end of the call it is passed to.
unsigned char *Bytes(const std::string &text)
{
    return reinterpret_cast<unsigned char *>(const_cast<char *>(text.c_str()));
}

char *Chars(const std::string &text)
{
    return const_cast<char *>(text.c_str());
}

// The socket inodes among this process's descriptors, by descriptor.
std::vector<std::pair<int, std::string>> Sockets()
{
    std::vector<std::pair<int, std::string>> sockets;
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc/self/fd", error), end;
         !error && entry != end; entry.increment(error))
    {
        // A separate error code: a descriptor closed since it was listed is skipped and does not
        // end the loop.
        std::error_code unreadable;
        const std::string link = std::filesystem::read_symlink(entry->path(), unreadable).string();
        // The link reads like "socket:[12345]", and the first 8 characters tell sockets from files
        // and pipes. The whole link is kept, as the number in it identifies the socket.
        if (!unreadable && link.compare(0, 8, "socket:[") == 0)
        {
            sockets.emplace_back(std::atoi(entry->path().filename().c_str()), link);
        }
    }
    return sockets;
}

// Returns 0 for a socket without a peer, and for families other than IPv4 and IPv6.
int PeerPort(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
    {
        return 0;
    }
    if (address.ss_family == AF_INET)
    {
        return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
    }
    if (address.ss_family == AF_INET6)
    {
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    }
    return 0;
}

// The one socket that is new since before and connected to port, or -1 when
// there is not exactly one (another thread connected there at the same time).
int FindNewSocket(const std::vector<std::pair<int, std::string>> &before, int port)
{
    // Compared by inode and not by descriptor: if descriptor 7 was closed and the new socket got
    // the number 7, its link still differs.
    std::set<std::string> old;
    for (const auto &socket : before)
    {
        old.insert(socket.second);
    }
    int found = -1;
    for (const auto &socket : Sockets())
    {
        if (old.count(socket.second) == 0 && PeerPort(socket.first) == port)
        {
            // With two candidates there is no telling which is librelp's, and shutting down the
            // wrong one would cut another thread's connection.
            if (found >= 0)
            {
                return -1;
            }
            found = socket.first;
        }
    }
    return found;
}

// A write to a collector that has gone raises SIGPIPE for the writing
// thread: on the sending thread, which is the manager's own, it stays
// blocked, so it is never delivered.
void HoldSigpipeOnThisThread()
{
    // The mask belongs to the calling thread, so this runs whenever a client is opened; blocking
    // the signal again changes nothing.
    sigset_t sigpipe;
    sigemptyset(&sigpipe);
    sigaddset(&sigpipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &sigpipe, nullptr);
}

} // namespace

SyslogRelpConnection::SyslogRelpConnection(SyslogTarget target, bool useTls, SyslogTlsOptions tls)
    : target_(std::move(target)), useTls_(useTls), tls_(std::move(tls))
{
}

std::unique_ptr<SyslogConnection> SyslogRelpConnection::Open(const SyslogClientOptions &options)
{
    return std::make_unique<SyslogRelpConnection>(
        options.target, options.target.transport == SyslogTransport::RelpTls, options.tls);
}

SyslogRelpConnection::~SyslogRelpConnection()
{
    // The client goes before the engine, which is needed to destroy it.
    Close();
    if (engine_ != nullptr)
    {
        relpEngineDestruct(&engine_);
    }
}

bool SyslogRelpConnection::HasTimeFor(const SyslogStopTime &stop)
{
    // librelp's calls do not look at the stop time, so one is begun only when a full kRelpTimeout
    // still fits before it.
    return SyslogClock::now() + kRelpTimeout < stop.Get();
}

void SyslogRelpConnection::OnError(void *session, char *, char *message, int)
{
    // The pointer is the one OpenClient gives with relpCltSetUsrPtr; without it the error has no
    // connection to go to.
    auto *const self = static_cast<SyslogRelpConnection *>(session);
    if (self != nullptr)
    {
        self->callFailed_ = true;
        self->AddCallError(message != nullptr ? message : "");
    }
}

void SyslogRelpConnection::AddCallError(std::string_view message)
{
    // librelp's messages span lines (a certificate's issuer and subject): the
    // warning is one line, its blanks and control bytes folded into spaces.
    std::string line;
    // A run of blanks becomes one space and leading ones vanish: "a\n\tb" gives "a b".
    for (const char c : message)
    {
        const bool blank = static_cast<unsigned char>(c) <= ' ' || c == '\x7f';
        if (!blank)
        {
            line += c;
        }
        else if (!line.empty() && line.back() != ' ')
        {
            line += ' ';
        }
    }
    while (!line.empty() && line.back() == ' ')
    {
        line.pop_back();
    }
    if (line.empty() || callError_.size() >= kMaxCallErrorBytes)
    {
        return;
    }
    // The separator can pass the bound: 399 bytes plus "; " make 401. The min below then gives 400
    // - 400 = 0, where a plain subtraction would wrap round to a huge length.
    callError_ += callError_.empty() ? "" : "; ";
    callError_ +=
        line.substr(0, kMaxCallErrorBytes - std::min(callError_.size(), kMaxCallErrorBytes));
}

std::string SyslogRelpConnection::Failure(std::string_view what) const
{
    std::string text(what);
    text += ' ';
    text += SyslogTargetText(target_);
    text += ": ";
    // Covers a call that failed without any message from librelp.
    text += callError_.empty() ? "the session failed" : callError_;
    return text;
}

// The engine is made once and kept for later sessions, while the client is new for each. On
// success client_ is set but not yet connected.
bool SyslogRelpConnection::OpenClient(std::string &error)
{
    HoldSigpipeOnThisThread();
    if (engine_ == nullptr)
    {
        relpEngine_t *engine = nullptr;
        if (relpEngineConstruct(&engine) != RELP_RET_OK)
        {
            error = "relp for " + SyslogTargetText(target_) + ": librelp cannot start";
            return false;
        }
        engine_ = engine;
        relpEngineSetDbgprint(engine_, DiscardDebugOutput);
        relpEngineSetOnErr(engine_, OnError);
        relpEngineSetOnAuthErr(engine_, OnError);
        relpEngineSetOnGenericErr(engine_, [](char *, char *, relpRetVal) {});
        relpEngineSetEnableCmd(engine_, Bytes("syslog"), eRelpCmdState_Required);
        if (useTls_ && relpEngineSetTLSLibByName(engine_, "openssl") != RELP_RET_OK)
        {
            error = "relp+tls for " + SyslogTargetText(target_) + ": librelp has no OpenSSL";
            return false;
        }
    }
    relpClt_t *client = nullptr;
    if (relpEngineCltConstruct(engine_, &client) != RELP_RET_OK)
    {
        error = "relp for " + SyslogTargetText(target_) + ": librelp cannot make a client";
        return false;
    }
    client_ = client;
    // From here on OnError can find this object.
    relpCltSetUsrPtr(client_, this);
    relpCltSetTimeout(client_, static_cast<unsigned>(kRelpTimeout.count()));
    relpCltSetConnTimeout(client_, static_cast<int>(kRelpTimeout.count()));
    // SendOnClient counts acknowledgements by the same constant, so the two must stay equal.
    relpCltSetWindowSize(client_, kRelpWindow);
    if (!useTls_)
    {
        return true;
    }
    // Without a CA file of its own the target uses the system's store, and without a peer name the
    // certificate must carry the target's host.
    const std::string caFile = tls_.caFile.empty() ? kSystemTrustStore : tls_.caFile;
    const std::string peer = tls_.peerName.empty() ? target_.host : tls_.peerName;
    // The chain stops at the first setting that librelp refuses, and the client is then destroyed
    // and not used half configured.
    bool set = relpCltEnableTLS(client_) == RELP_RET_OK &&
               relpCltSetCACert(client_, Chars(caFile)) == RELP_RET_OK &&
               relpCltSetTlsConfigCmd(client_, Chars("MinProtocol=TLSv1.2")) == RELP_RET_OK &&
               relpCltSetAuthMode(client_, Chars("name")) == RELP_RET_OK &&
               relpCltAddPermittedPeer(client_, Chars(peer)) == RELP_RET_OK;
    if (set && !tls_.certFile.empty())
    {
        set = relpCltSetOwnCert(client_, Chars(tls_.certFile)) == RELP_RET_OK &&
              relpCltSetPrivKey(client_, Chars(tls_.keyFile)) == RELP_RET_OK;
    }
    if (!set)
    {
        error = Failure("relp+tls settings for");
        DestroyClient();
        return false;
    }
    return true;
}

// Opens and closes a connection of its own, to the same address that librelp gets, and sends no
// message on it. The session is opened only after this succeeds.
bool SyslogRelpConnection::CollectorPassesTheTlsCheck(const SyslogStopTime &stop,
                                                      const std::string &address,
                                                      std::string &error) const
{
    // The address librelp is given, and the name the certificate must carry.
    SyslogTarget probed = target_;
    probed.transport = SyslogTransport::Tls;
    probed.host = address;
    SyslogTlsOptions tls = tls_;
    // The host has just been replaced by a numeric address, so the expected name has to be given
    // explicitly.
    tls.peerName = tls_.peerName.empty() ? target_.host : tls_.peerName;
    SyslogTlsConnection probe(probed, tls);
    const bool verified = probe.Connect(stop, error);
    probe.Close();
    return verified;
}

bool SyslogRelpConnection::Connect(const SyslogStopTime &stop, std::string &error)
{
    // Ends a session that is still open. kept_ is left alone, so its messages are sent again
    // below.
    Close();
    if (!HasTimeFor(stop))
    {
        error = "connect to " + SyslogTargetText(target_) + ": stopped before the session opened";
        return false;
    }
    if (!OpenClient(error))
    {
        return false;
    }
    // librelp would look the name up itself, for as long as the resolver
    // takes: it gets the address, looked up within the bound.
    std::string why;
    const AddressList addresses = resolver_.Resolve(
        target_.host, target_.port, SOCK_STREAM, SyslogClock::now() + kConnectTimeout, stop, why);
    char numeric[NI_MAXHOST] = {};
    // NI_NUMERICHOST writes the address as digits without asking a name server. Only the first
    // address of the list is tried.
    if (addresses == nullptr || getnameinfo(addresses->ai_addr, addresses->ai_addrlen, numeric,
                                            sizeof numeric, nullptr, 0, NI_NUMERICHOST) != 0)
    {
        error = "resolve " + SyslogTargetText(target_) + ": " + (why.empty() ? "no address" : why);
        DestroyClient();
        return false;
    }
    if (useTls_ && !CollectorPassesTheTlsCheck(stop, numeric, error))
    {
        DestroyClient();
        return false;
    }
    // Keeps errors of earlier calls out of this one's reason.
    callError_.clear();
    // Taken just before the connect and after the probe has closed, so that few sockets besides
    // librelp's can be new.
    const auto before = Sockets();
    // The time is checked again because the lookup and the probe have used some of it.
    if (!HasTimeFor(stop) || relpCltConnect(client_, addresses->ai_family, Bytes(target_.port),
                                            Bytes(numeric)) != RELP_RET_OK)
    {
        // The text is made before the client is destroyed, since that call can add messages
        // through OnError.
        error = Failure("connect to");
        DestroyClient();
        return false;
    }
    const int fd = FindNewSocket(before, std::atoi(target_.port.c_str()));
    // A socket that was not found is no failure: the session goes on, and only Close is slower
    // without it.
    if (fd >= 0)
    {
        // librelp's socket must not reach programs the host runs.
        fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
        const ForkExclusionRegion noFork;
        descriptor_.store(fd);
    }
    std::deque<std::string> again;
    // SendOnClient appends to kept_, so the old messages are moved to a list of their own before
    // the loop.
    again.swap(kept_);
    for (auto message = again.begin(); message != again.end(); ++message)
    {
        const bool timeLeft = HasTimeFor(stop);
        // A message whose send failed is already back in kept_, one not tried is not. With m1, m2,
        // m3 and a failure at m2, kept_ holds m1 and m2 and only m3 is added; when time runs out
        // before m2, both m2 and m3 are. The order stays the same and nothing is doubled.
        if (!timeLeft || !SendOnClient(*message))
        {
            // What was not sent again yet stays kept, after what was.
            kept_.insert(kept_.end(), std::next(message, timeLeft ? 1 : 0), again.end());
            error = timeLeft
                        ? Failure("send to")
                        : "send to " + SyslogTargetText(target_) + ": stopped while sending again";
            Close();
            return false;
        }
    }
    return true;
}

bool SyslogRelpConnection::SendOnClient(std::string_view message)
{
    // Kept before the call, so that a message whose send fails is there for the next Connect.
    kept_.emplace_back(message);
    callError_.clear();
    const relpRetVal result = relpCltSendSyslog(
        client_, reinterpret_cast<unsigned char *>(const_cast<char *>(message.data())),
        message.size());
    if (result != RELP_RET_OK)
    {
        return false;
    }
    // librelp lets at most kRelpWindow messages go unacknowledged. With a window of 4, a fifth
    // accepted message shows that the first was acknowledged, so the oldest is dropped and
    // counted.
    while (kept_.size() > static_cast<std::size_t>(kRelpWindow))
    {
        kept_.pop_front();
        ++acknowledged_;
    }
    return true;
}

SyslogSendOutcome SyslogRelpConnection::Send(std::string_view message, const SyslogStopTime &stop,
                                             std::size_t &accepted, std::string &error)
{
    accepted = 0;
    // Stopped leaves the session open and the message out of kept_, so it remains with the caller.
    if (!HasTimeFor(stop))
    {
        error = "send to " + SyslogTargetText(target_) +
                ": stopped while the collector acknowledged no more";
        return SyslogSendOutcome::Stopped;
    }
    if (!SendOnClient(message))
    {
        error = Failure("send to");
        // After Broken the message stays in kept_ although accepted is 0, and the next Connect
        // sends it again.
        Close();
        return SyslogSendOutcome::Broken;
    }
    accepted = message.size();
    return SyslogSendOutcome::Sent;
}

// The orderly end: librelp waits for the outstanding acknowledgements, where Close cuts the
// session off.
void SyslogRelpConnection::CloseAfterSending(const SyslogStopTime &stop)
{
    closeFailure_.clear();
    if (!IsOpen())
    {
        return;
    }
    if (!HasTimeFor(stop))
    {
        closeFailure_ =
            "close " + SyslogTargetText(target_) + ": stopped before all was acknowledged";
        Close();
        return;
    }
    {
        const ForkExclusionRegion noFork;
        // Forgotten before librelp closes the socket: the number can then be reused, and a later
        // Close would shut down a stranger's descriptor.
        descriptor_.store(-1);
    }
    // The destruct's result is not looked at; an error shows only through OnError, so the flag
    // must start out false.
    callFailed_ = false;
    callError_.clear();
    relpEngineCltDestruct(engine_, &client_);
    client_ = nullptr;
    if (callFailed_)
    {
        // kept_ stays as it is, so a later Connect sends its messages again.
        closeFailure_ = Failure("close");
        return;
    }
    // A close without an error means that everything outstanding was acknowledged.
    acknowledged_ += kept_.size();
    kept_.clear();
}

void SyslogRelpConnection::DestroyClient()
{
    if (client_ != nullptr)
    {
        relpEngineCltDestruct(engine_, &client_);
        client_ = nullptr;
    }
}

void SyslogRelpConnection::Close()
{
    int fd = -1;
    {
        const ForkExclusionRegion noFork;
        // Exchanging takes the descriptor once, so a second Close finds -1 and shuts nothing down.
        fd = descriptor_.exchange(-1);
    }
    // Cut off, the session's close waits for no acknowledgement. Without its
    // socket (not found), the close waits at most kRelpTimeout.
    if (fd >= 0)
    {
        // shutdown and not close: the descriptor is librelp's, which closes it with the client.
        shutdown(fd, SHUT_RDWR);
    }
    DestroyClient();
}

std::size_t SyslogRelpConnection::TakeAcknowledged()
{
    // Counts messages, not bytes, and starts again from 0, so each acknowledgement is reported
    // once.
    return std::exchange(acknowledged_, 0);
}

} // namespace pelmbaseutil

// The sending end of the journal's native socket, /run/systemd/journal/socket
// (a unix datagram socket): one entry a datagram, and an entry too big for a
// datagram (more than the socket's send buffer, net.core.wmem_default, about
// 208 KiB) in a sealed memfd, passed with SCM_RIGHTS in an empty datagram, as
// the journal's protocol allows. A send never waits: the socket is
// non-blocking and sends with MSG_DONTWAIT, so a journal that takes nothing
// more makes the entry fail at once. It raises no SIGPIPE, its descriptors
// close on exec, and it is not connected: a journal that restarts is reached
// again by the next send. Any number of threads may send at once.
#ifndef PELMBASEUTIL_JOURNAL_JOURNALSOCKET_H
#define PELMBASEUTIL_JOURNAL_JOURNALSOCKET_H

#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <string>
#include <string_view>

namespace pelmbaseutil
{

inline constexpr std::string_view kJournalSocketPath = "/run/systemd/journal/socket";

enum class JournalSendResult
{
    Sent,
    // No journal listens there (no socket, or a socket nobody reads).
    NoJournal,
    // Its socket buffer is full: the journal is behind.
    Full,
    // Any other failure.
    Failed
};

struct JournalSendOutcome
{
    JournalSendResult result = JournalSendResult::Sent;
    // Why, when it was not sent.
    std::string reason;
};

class JournalSocket
{
public:
    // Opens nothing yet: the first send does.
    JournalSocket();
    ~JournalSocket();
    JournalSocket(const JournalSocket &) = delete;
    JournalSocket &operator=(const JournalSocket &) = delete;

    JournalSendOutcome Send(std::string_view entry);

    // In a forked child, single-threaded: the parent's socket is closed
    // there, and the child's next send opens one of its own.
    void AfterForkInChild();

private:
    // The socket, opened by the first send of this process; -1, with the
    // errno in error, when it cannot be opened.
    int Descriptor(int &error);
    // 0 or an errno.
    int SendDatagram(int fd, std::string_view entry);
    int SendThroughMemfd(int fd, std::string_view entry);
    void Close();

    sockaddr_un address_{};
    socklen_t addressSize_ = 0;
    std::atomic<int> descriptor_{-1};
};

} // namespace pelmbaseutil

#endif

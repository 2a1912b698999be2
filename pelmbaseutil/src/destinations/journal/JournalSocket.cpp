/*
 * Delivers entries to the journal and turns each errno into a result with a reason. Send takes the
 * shared descriptor from Descriptor, tries one datagram, and goes through a memfd only when the
 * entry did not fit. Threads share descriptor_, which is atomic, and address_, which is filled in
 * by the constructor and only read later.
 */
#include "destinations/journal/JournalSocket.h"

#include "base/ForkExclusion.h"
#include "base/UniqueFd.h"
#include "base/WriteAll.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace pelmbaseutil
{

namespace
{

// Together these fix the content and size for good, and F_SEAL_SEAL bars any further change to the
// seals.
constexpr int kAllSeals = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

std::string ErrorText(int error)
{
    char buffer[256];
    // This is the strerror_r that returns the text, which may lie outside buffer, so the return
    // value is used.
    return strerror_r(error, buffer, sizeof buffer);
}

JournalSendOutcome OutcomeOf(int error, std::string_view step)
{
    if (error == 0)
    {
        return {};
    }
    JournalSendOutcome outcome;
    outcome.reason = std::string(step) + " to " + std::string(kJournalSocketPath) + ": ";
    switch (error)
    {
    case ENOENT:
    case ECONNREFUSED:
    case ENOTDIR:
        outcome.result = JournalSendResult::NoJournal;
        outcome.reason += ErrorText(error);
        break;
    case EAGAIN:
        outcome.result = JournalSendResult::Full;
        outcome.reason += "its socket buffer is full";
        break;
    default:
        outcome.result = JournalSendResult::Failed;
        outcome.reason += ErrorText(error);
        break;
    }
    return outcome;
}

} // namespace

JournalSocket::JournalSocket()
{
    address_.sun_family = AF_UNIX;
    // The copy leaves out the terminating null, and so does the length: 27 path bytes after the
    // 2-byte family make 29.
    std::memcpy(address_.sun_path, kJournalSocketPath.data(), kJournalSocketPath.size());
    addressSize_ =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + kJournalSocketPath.size());
}

JournalSocket::~JournalSocket()
{
    Close();
}

int JournalSocket::Descriptor(int &error)
{
    int fd = descriptor_.load(std::memory_order_acquire);
    if (fd >= 0)
    {
        return fd;
    }
    // The socket and its record reach a forked child together or not at all.
    const ForkExclusionRegion noFork;
    const int opened = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (opened < 0)
    {
        error = errno;
        return -1;
    }
    // fd is -1 here, the expected value. If another thread stored its socket first, the exchange
    // fails and loads that descriptor into fd, which is returned below once the spare one is
    // closed.
    if (descriptor_.compare_exchange_strong(fd, opened, std::memory_order_acq_rel))
    {
        return opened;
    }
    // Another thread opened one first.
    close(opened);
    return fd;
}

JournalSendOutcome JournalSocket::Send(std::string_view entry)
{
    int error = 0;
    const int fd = Descriptor(error);
    if (fd < 0)
    {
        return OutcomeOf(error, "socket");
    }
    error = SendDatagram(fd, entry);
    // Only these two errnos lead to the memfd. Success and every other error end here, so a full
    // socket buffer (EAGAIN) is reported without a second try.
    if (error != EMSGSIZE && error != ENOBUFS)
    {
        return OutcomeOf(error, "send");
    }
    return OutcomeOf(SendThroughMemfd(fd, entry), "send through a memfd");
}

int JournalSocket::SendDatagram(int fd, std::string_view entry)
{
    // iovec has no const form; sendmsg only reads the bytes.
    iovec part{const_cast<char *>(entry.data()), entry.size()};
    msghdr message{};
    message.msg_name = &address_;
    message.msg_namelen = addressSize_;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    while (sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL) < 0)
    {
        if (errno != EINTR)
        {
            return errno;
        }
    }
    return 0;
}

int JournalSocket::SendThroughMemfd(int fd, std::string_view entry)
{
    // The memfd lives and goes within the region, so that no child of a
    // fork inherits a copy.
    const ForkExclusionRegion noFork;
    const UniqueFd memfd(memfd_create("norv-journal-entry", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!memfd.IsOpen())
    {
        return errno;
    }
    int error = 0;
    WriteAll(memfd.Get(), entry.data(), entry.size(), error);
    if (error != 0)
    {
        return error;
    }
    // Sealing has to follow the write, as F_SEAL_WRITE refuses any later one.
    if (fcntl(memfd.Get(), F_ADD_SEALS, kAllSeals) != 0)
    {
        return errno;
    }
    // The kernel reads this buffer as a cmsghdr, hence the alignment, and CMSG_SPACE includes the
    // padding after the descriptor.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_name = &address_;
    message.msg_namelen = addressSize_;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr *const rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    const int passed = memfd.Get();
    std::memcpy(CMSG_DATA(rights), &passed, sizeof passed);
    // A datagram in flight holds its own reference to the file, so memfd may close on return.
    while (sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL) < 0)
    {
        if (errno != EINTR)
        {
            return errno;
        }
    }
    return 0;
}

void JournalSocket::AfterForkInChild()
{
    // Storing -1 makes the next Descriptor call open a fresh socket.
    const int fd = descriptor_.exchange(-1);
    if (fd >= 0)
    {
        close(fd);
    }
}

// No Send may still be running: it uses the descriptor number without holding it open, and the
// system may give a closed number to another file.
void JournalSocket::Close()
{
    const ForkExclusionRegion noFork;
    const int fd = descriptor_.exchange(-1);
    if (fd >= 0)
    {
        close(fd);
    }
}

} // namespace pelmbaseutil

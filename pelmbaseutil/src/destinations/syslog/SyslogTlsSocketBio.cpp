#include "destinations/syslog/SyslogTlsSocketBio.h"

#include <cerrno>
#include <cstdint>

#include <sys/socket.h>

namespace pelmbaseutil
{

namespace
{

int DescriptorOf(BIO *bio)
{
    return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
}

bool WouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

// OpenSSL hands on what *written and *got hold after a failure as well, so
// they are set on every path.
int Write(BIO *bio, const char *data, std::size_t size, std::size_t *written)
{
    BIO_clear_retry_flags(bio);
    *written = 0;
    const ssize_t sent = send(DescriptorOf(bio), data, size, MSG_NOSIGNAL);
    if (sent >= 0)
    {
        *written = static_cast<std::size_t>(sent);
        return 1;
    }
    if (WouldBlock(errno))
    {
        BIO_set_retry_write(bio);
    }
    return 0;
}

int Read(BIO *bio, char *data, std::size_t size, std::size_t *got)
{
    BIO_clear_retry_flags(bio);
    *got = 0;
    const ssize_t received = recv(DescriptorOf(bio), data, size, 0);
    if (received > 0)
    {
        *got = static_cast<std::size_t>(received);
        return 1;
    }
    if (received < 0 && WouldBlock(errno))
    {
        BIO_set_retry_read(bio);
    }
    return 0;
}

long Control(BIO *, int command, long, void *)
{
    // A socket holds nothing back to flush; nothing else is supported.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int Create(BIO *bio)
{
    BIO_set_init(bio, 1);
    return 1;
}

BIO_METHOD *MakeMethod()
{
    BIO_METHOD *method =
        BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "pelmbaseutil syslog socket");
    if (method != nullptr)
    {
        BIO_meth_set_write_ex(method, Write);
        BIO_meth_set_read_ex(method, Read);
        BIO_meth_set_ctrl(method, Control);
        BIO_meth_set_create(method, Create);
    }
    return method;
}

} // namespace

BIO *NewSyslogTlsSocketBio(int fd)
{
    // Made once and kept for the process: every BIO refers to it.
    static BIO_METHOD *const method = MakeMethod();
    BIO *bio = method != nullptr ? BIO_new(method) : nullptr;
    if (bio != nullptr)
    {
        BIO_set_data(bio, reinterpret_cast<void *>(static_cast<std::intptr_t>(fd)));
    }
    return bio;
}

} // namespace pelmbaseutil

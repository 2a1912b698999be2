#include "TlsNameRecorder.h"

#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace norv::testing
{

namespace
{

timeval TimeValue(std::chrono::milliseconds patience)
{
    timeval value{};
    value.tv_sec = static_cast<time_t>(patience.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>((patience.count() % 1000) * 1000);
    return value;
}

} // namespace

TlsNameRecorder::TlsNameRecorder(const CertificateFiles &certificate)
{
    context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr ||
        SSL_CTX_use_certificate_chain_file(context, certificate.certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, certificate.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
    {
        SSL_CTX_free(context);
        throw std::runtime_error("cannot make a TLS server with " + certificate.certFile.string());
    }
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        listen(fd, 8) != 0 || getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
    {
        if (fd >= 0)
        {
            close(fd);
        }
        SSL_CTX_free(context);
        throw std::runtime_error("cannot listen on 127.0.0.1 for TLS");
    }
    port = ntohs(address.sin_port);
}

TlsNameRecorder::~TlsNameRecorder()
{
    close(fd);
    SSL_CTX_free(context);
}

std::optional<std::string>
TlsNameRecorder::NameOfNextClient(std::chrono::milliseconds patience) const
{
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, static_cast<int>(patience.count())) != 1)
    {
        return std::nullopt;
    }
    const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
    {
        return std::nullopt;
    }
    // A client that stops answering ends the handshake, not the test.
    const timeval limit = TimeValue(patience);
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    SSL *const session = SSL_new(context);
    std::optional<std::string> name;
    if (session != nullptr && SSL_set_fd(session, client) == 1 && SSL_accept(session) == 1)
    {
        const char *const sent = SSL_get_servername(session, TLSEXT_NAMETYPE_host_name);
        name = sent != nullptr ? sent : "<none>";
        SSL_shutdown(session);
    }
    SSL_free(session);
    close(client);
    return name;
}

} // namespace norv::testing

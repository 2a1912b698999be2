// An OpenSSL BIO on the syslog client's non-blocking socket, which sends
// with MSG_NOSIGNAL: a TLS write to a collector that has gone raises no
// SIGPIPE (OpenSSL's own socket BIO writes with write(2)). It never closes
// the socket, which its SyslogSocketConnection owns.
#ifndef PELMBASEUTIL_SYSLOG_SYSLOGTLSSOCKETBIO_H
#define PELMBASEUTIL_SYSLOG_SYSLOGTLSSOCKETBIO_H

#include <openssl/bio.h>

namespace pelmbaseutil
{

// A new BIO on fd, or null when OpenSSL cannot make one.
BIO *NewSyslogTlsSocketBio(int fd);

} // namespace pelmbaseutil

#endif

// A TLS collector of a test's own on 127.0.0.1, at a port the system chooses,
// showing a certificate of TestCertificates, that records the server name
// (SNI) a client asks for in its handshake. It serves on the test's thread,
// one client at a time, when the test asks. Needs no GoogleTest: failures to
// start are thrown as std::runtime_error.
#ifndef NORV_TESTS_TLSNAMERECORDER_H
#define NORV_TESTS_TLSNAMERECORDER_H

#include "TestCertificates.h"

#include <chrono>
#include <optional>
#include <string>

struct ssl_ctx_st;

namespace norv::testing
{

class TlsNameRecorder
{
public:
    explicit TlsNameRecorder(const CertificateFiles &certificate);
    ~TlsNameRecorder();
    TlsNameRecorder(const TlsNameRecorder &) = delete;
    TlsNameRecorder &operator=(const TlsNameRecorder &) = delete;

    int Port() const { return port; }

    // Takes the next client within patience and shakes hands with it (within
    // patience again): the server name it sent, "<none>" when it sent none;
    // nothing when no handshake ended well.
    std::optional<std::string> NameOfNextClient(std::chrono::milliseconds patience) const;

private:
    int fd = -1;
    int port = 0;
    ssl_ctx_st *context = nullptr;
};

} // namespace norv::testing

#endif

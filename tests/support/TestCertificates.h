// Certificates for the tests of syslog over TLS, made into a test's folder
// with the openssl command: a CA, a server certificate for 127.0.0.1 and
// localhost signed by it, one for the name localhost alone, the server
// certificates a client must refuse (signed by another CA, for another name,
// expired, for partial wildcards), plus a client certificate for mutual TLS. Keys are P-256, made
// quickly, without a passphrase. Needs no GoogleTest: failures are thrown as std::runtime_error.
#ifndef NORV_TESTS_TESTCERTIFICATES_H
#define NORV_TESTS_TESTCERTIFICATES_H

#include <filesystem>
#include <string>
#include <vector>

namespace norv::testing
{

// A certificate and its key, PEM files.
struct CertificateFiles
{
    std::filesystem::path certFile;
    std::filesystem::path keyFile;
};

class TestCertificates
{
public:
    // Makes every file in folder, which must exist.
    explicit TestCertificates(std::filesystem::path folder);

    // The CA that signs the good certificates, and client certificates.
    std::filesystem::path CaFile() const { return folder / "ca.pem"; }
    // A CA of its own, that signs SignedByAnotherCa.
    std::filesystem::path OtherCaFile() const { return folder / "other-ca.pem"; }

    // For 127.0.0.1 and localhost, signed by CaFile: what a client accepts.
    CertificateFiles Server() const;
    // For 127.0.0.1 and localhost, signed by OtherCaFile.
    CertificateFiles SignedByAnotherCa() const;
    // For OtherName only, signed by CaFile.
    CertificateFiles ForAnotherName() const;
    // For the name localhost alone, no address, signed by CaFile.
    CertificateFiles ForLocalhostOnly() const;
    // For the partial wildcards "local*" and "local*.example.net" alone,
    // signed by CaFile.
    CertificateFiles ForPartialWildcards() const;
    // For 127.0.0.1 and localhost, signed by CaFile, expired a day ago.
    CertificateFiles Expired() const;
    // A client's ("norv-test-client"), signed by CaFile.
    CertificateFiles Client() const;

    static constexpr const char *OtherName = "logs.example.net";

private:
    // Runs openssl with arguments; throws with its output when it fails.
    void Openssl(const std::vector<std::string> &arguments) const;
    void MakeCa(const std::string &name, const std::string &subject) const;
    void MakeSigned(const std::string &name, const std::string &subject,
                    const std::string &altNames, const std::string &ca,
                    const std::string &days) const;

    std::filesystem::path folder;
};

} // namespace norv::testing

#endif

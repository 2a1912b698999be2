#include "TestCertificates.h"

#include "DaemonChild.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include <sys/wait.h>

namespace norv::testing
{

namespace
{

constexpr const char *OpensslProgram = "/usr/bin/openssl";
// Holds an IP entry beside the DNS one because a client that connects by address is checked
// against IP entries, not DNS names.
constexpr const char *LocalNames = "DNS:localhost,IP:127.0.0.1";

CertificateFiles FilesOf(const std::filesystem::path &folder, const std::string &name)
{
    return CertificateFiles{folder / (name + ".pem"), folder / (name + ".key")};
}

} // namespace

TestCertificates::TestCertificates(std::filesystem::path where) : folder(std::move(where))
{
    MakeCa("ca", "/CN=norv test CA");
    MakeCa("other-ca", "/CN=norv other test CA");
    MakeSigned("server", "/CN=localhost", LocalNames, "ca", "30");
    MakeSigned("server-other-ca", "/CN=localhost", LocalNames, "other-ca", "30");
    MakeSigned("server-other-name", std::string("/CN=") + OtherName,
               std::string("DNS:") + OtherName, "ca", "30");
    MakeSigned("server-localhost-only", "/CN=localhost", "DNS:localhost", "ca", "30");
    MakeSigned("server-partial-wildcards", "/CN=local*", "DNS:local*,DNS:local*.example.net", "ca",
               "30");
    // A validity that ends a day before it starts: expired from the start.
    MakeSigned("server-expired", "/CN=localhost", LocalNames, "ca", "-1");
    MakeSigned("client", "/CN=norv-test-client", "DNS:norv-test-client", "ca", "30");
}

CertificateFiles TestCertificates::Server() const
{
    return FilesOf(folder, "server");
}

CertificateFiles TestCertificates::SignedByAnotherCa() const
{
    return FilesOf(folder, "server-other-ca");
}

CertificateFiles TestCertificates::ForAnotherName() const
{
    return FilesOf(folder, "server-other-name");
}

CertificateFiles TestCertificates::ForLocalhostOnly() const
{
    return FilesOf(folder, "server-localhost-only");
}

CertificateFiles TestCertificates::ForPartialWildcards() const
{
    return FilesOf(folder, "server-partial-wildcards");
}

CertificateFiles TestCertificates::Expired() const
{
    return FilesOf(folder, "server-expired");
}

CertificateFiles TestCertificates::Client() const
{
    return FilesOf(folder, "client");
}

void TestCertificates::MakeCa(const std::string &name, const std::string &subject) const
{
    const CertificateFiles files = FilesOf(folder, name);
    // With -x509, req writes a self-signed certificate at once, with no request file between.
    // -nodes leaves the key unencrypted, so openssl does not stop to ask for a passphrase.
    Openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", files.keyFile.string(), "-out", files.certFile.string(), "-days", "30",
             "-subj", subject});
}

void TestCertificates::MakeSigned(const std::string &name, const std::string &subject,
                                  const std::string &altNames, const std::string &ca,
                                  const std::string &days) const
{
    const CertificateFiles files = FilesOf(folder, name);
    const CertificateFiles signer = FilesOf(folder, ca);
    const std::string request = (folder / (name + ".csr")).string();
    const std::string extensions = (folder / (name + ".ext")).string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before openssl reads it.
    std::ofstream(extensions) << "subjectAltName=" << altNames << "\n";
    Openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", files.keyFile.string(), "-out", request, "-subj", subject});
    // The names are given through -extfile because x509 -req does not copy extensions from a
    // request by default. -CAcreateserial makes the CA's serial number file when there is none
    // yet, as at a CA's first signing.
    Openssl({"x509", "-req", "-in", request, "-CA", signer.certFile.string(), "-CAkey",
             signer.keyFile.string(), "-CAcreateserial", "-out", files.certFile.string(), "-days",
             days, "-extfile", extensions});
}

void TestCertificates::Openssl(const std::vector<std::string> &arguments) const
{
    // These are pointers into the strings of arguments, which must stay unchanged until the child
    // is started. The program's own name comes first and a null pointer ends the list.
    std::vector<const char *> argv{"openssl"};
    for (const std::string &argument : arguments)
    {
        argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);
    const std::filesystem::path output = folder / "openssl-output.txt";
    const pid_t child = StartDaemonChild(OpensslProgram, argv.data(), nullptr, output.string());
    int status = 0;
    // status means something only once waitpid has returned this child, so that is tested first. A
    // child ended by a signal counts as failed too.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        std::ifstream in(output);
        // The first argument is the subcommand, req or x509, and names the failed step, so
        // arguments must not be empty.
        throw std::runtime_error(
            "openssl " + arguments.front() + " failed (the Debian package openssl, which " +
            "scripts/lib/common.sh installs): " +
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
}

} // namespace norv::testing

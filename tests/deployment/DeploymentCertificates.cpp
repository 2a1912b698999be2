/*
 * Makes a set of test certificates in a work directory and copies the CA, certificate and key
 * files of each tier to that tier's directory.
 */
#include "DeploymentCertificates.h"

#include "TestCertificates.h"

namespace norv::testing
{

void PlaceDeploymentCertificates(const std::filesystem::path &work,
                                 const std::filesystem::path &centralTls,
                                 const std::filesystem::path &localTls)
{
    std::filesystem::create_directories(work);
    const TestCertificates certificates(work);
    using std::filesystem::copy_file;
    // Only work is created here, so both target directories must exist already; copy_file throws
    // when the target file is already there.
    copy_file(certificates.CaFile(), centralTls / "ca.pem");
    copy_file(certificates.Server().certFile, centralTls / "central.pem");
    copy_file(certificates.Server().keyFile, centralTls / "central.key");
    copy_file(certificates.CaFile(), localTls / "ca.pem");
    copy_file(certificates.Client().certFile, localTls / "host.pem");
    copy_file(certificates.Client().keyFile, localTls / "host.key");
}

} // namespace norv::testing

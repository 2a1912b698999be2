// The certificates of the two tiers, made for a test: one CA that signs the
// central collector's certificate and the application host's, placed under
// the names that examples/rsyslog expects in its @TLS_DIR@.
#ifndef NORV_TESTS_DEPLOYMENTCERTIFICATES_H
#define NORV_TESTS_DEPLOYMENTCERTIFICATES_H

#include <filesystem>

namespace norv::testing
{

// The name the central's certificate carries, and the application host's.
extern const char *const DeploymentCentralName;
extern const char *const DeploymentHostName;

// Makes the certificates in work (which must exist) and copies them to
// centralTls (ca.pem, central.pem, central.key) and localTls (ca.pem, host.pem,
// host.key); throws when that fails.
void PlaceDeploymentCertificates(const std::filesystem::path &work,
                                 const std::filesystem::path &centralTls,
                                 const std::filesystem::path &localTls);

} // namespace norv::testing

#endif

// The certificates of the two tiers for a test: TestCertificates' CA, its
// server certificate for the central collector and its client certificate for
// the application host, placed under the names that examples/rsyslog expects
// in its @TLS_DIR@.
#ifndef NORV_TESTS_DEPLOYMENTCERTIFICATES_H
#define NORV_TESTS_DEPLOYMENTCERTIFICATES_H

#include <filesystem>

namespace norv::testing
{

// The names the two certificates carry: the central's, and the host's.
inline constexpr const char *DeploymentCentralName = "localhost";
inline constexpr const char *DeploymentHostName = "norv-test-client";

// Makes the certificates in work (made when missing) and copies them to
// centralTls (ca.pem, central.pem, central.key) and localTls (ca.pem,
// host.pem, host.key); throws when that fails.
void PlaceDeploymentCertificates(const std::filesystem::path &work,
                                 const std::filesystem::path &centralTls,
                                 const std::filesystem::path &localTls);

} // namespace norv::testing

#endif

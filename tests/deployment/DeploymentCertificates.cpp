#include "DeploymentCertificates.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace norv::testing
{

const char *const DeploymentCentralName = "localhost";
const char *const DeploymentHostName = "apphost.test";

namespace
{

void Run(const std::string &command)
{
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
    {
        throw std::runtime_error("failed: " + command);
    }
}

void MakeSigned(const std::filesystem::path &work, const std::string &file, const std::string &name)
{
    const std::string base = (work / file).string();
    Run("openssl req -newkey rsa:2048 -nodes -keyout " + base + ".key -out " + base +
        ".csr -subj /CN=" + name);
    Run("printf 'subjectAltName=DNS:" + name + "\\nextendedKeyUsage=serverAuth,clientAuth\\n' > " +
        base + ".ext");
    Run("openssl x509 -req -in " + base + ".csr -CA " + (work / "ca.pem").string() + " -CAkey " +
        (work / "ca.key").string() + " -CAcreateserial -days 2 -out " + base + ".pem -extfile " +
        base + ".ext");
}

} // namespace

void PlaceDeploymentCertificates(const std::filesystem::path &work,
                                 const std::filesystem::path &centralTls,
                                 const std::filesystem::path &localTls)
{
    std::filesystem::create_directories(work);
    Run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=deployment CA' -keyout " +
        (work / "ca.key").string() + " -out " + (work / "ca.pem").string());
    MakeSigned(work, "central", DeploymentCentralName);
    MakeSigned(work, "host", DeploymentHostName);
    using std::filesystem::copy_file;
    for (const std::filesystem::path &tls : {centralTls, localTls})
    {
        copy_file(work / "ca.pem", tls / "ca.pem");
    }
    for (const char *file : {"central.pem", "central.key"})
    {
        copy_file(work / file, centralTls / file);
    }
    for (const char *file : {"host.pem", "host.key"})
    {
        copy_file(work / file, localTls / file);
    }
}

} // namespace norv::testing

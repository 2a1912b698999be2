// The two tiers of docs/deployment.md with the configurations that
// examples/rsyslog ships, only their @NAME@ placeholders filled in: the
// application traces to the local rsyslogd on its socket, which forwards over
// RELP with TLS to the central rsyslogd, which files the traces per host and
// application. The central one is stopped for 10 s while the application
// traces 10 000 lines; once it is back, every line is in its file.
#include "ConfiguredRsyslogd.h"
#include "DeploymentCertificates.h"
#include "LoopbackPorts.h"
#include "NamedRows.h"
#include "ScopedEnvironment.h"
#include "ShippedFiles.h"
#include "TraceManagerTest.h"
#include "WaitUntil.h"

#include "pelmbaseutil/DebugMgrOptions.h"
#include "pelmbaseutil/DebugMgrStats.h"

#include <norv/DebugKit.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace norv::testing
{
namespace
{

using namespace std::chrono_literals;

constexpr int Lines = 10000;
constexpr std::chrono::seconds Outage = 10s;
// Once the central is back, the local one retries within its resume interval
// and then sends what its queue held on disk: minutes are plenty on a loaded
// machine.
constexpr std::chrono::seconds DeliveryPatience = 300s;
constexpr const char *AppName = "billing";

// This host's name as rsyslogd stamps it on local messages: up to the first
// dot, as without preserveFQDN.
std::string ShortHostName()
{
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    const std::string name(host);
    return name.substr(0, name.find('.'));
}

// What Debian's /etc/rsyslog.conf gives a file of /etc/rsyslog.d: imuxsock
// loaded (here without /dev/log), a work folder for the queues, the file
// itself, then the rules for everything else.
std::string DebianMainConfig(const std::filesystem::path &folder,
                             const std::filesystem::path &dropIn)
{
    return "module(load=\"imuxsock\" sysSock.use=\"off\")\n"
           "global(workDirectory=\"" +
           (folder / "spool").string() +
           "\")\n"
           "include(file=\"" +
           dropIn.string() +
           "\")\n"
           "*.* action(type=\"omfile\" file=\"" +
           (folder / "own.log").string() + "\")\n";
}

// What file holds so far; empty while it does not exist.
std::string TextOf(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string LineText(int line)
{
    char text[64];
    std::snprintf(text, sizeof text, "deployment line %05d of %d", line, Lines);
    return text;
}

// How often each of the numbered lines is in the central file.
std::vector<int> Occurrences(const std::filesystem::path &file)
{
    std::vector<int> seen(static_cast<std::size_t>(Lines), 0);
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
    {
        int number = 0;
        int total = 0;
        const std::size_t at = line.find("deployment line ");
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at, "deployment line %d of %d", &number, &total) == 2 &&
            total == Lines && number >= 0 && number < Lines)
        {
            ++seen[static_cast<std::size_t>(number)];
        }
    }
    return seen;
}

bool AllThere(const std::vector<int> &seen)
{
    for (const int count : seen)
    {
        if (count == 0)
        {
            return false;
        }
    }
    return true;
}

class TwoTierDeploymentTest : public TraceManagerTest
{
protected:
    void SetUp() override
    {
        TraceManagerTest::SetUp();
        for (const std::filesystem::path &folder : {LocalFolder(), CentralFolder()})
        {
            std::filesystem::create_directories(folder / "spool");
            std::filesystem::create_directories(folder / "tls");
        }
        PlaceDeploymentCertificates(Root() / "certificates", CentralFolder() / "tls",
                                    LocalFolder() / "tls");
    }

    // Fills in both files, the central one taking hosts named as hostNames
    // says and the local one taking a central named centralName, starts both
    // daemons, and the manager tracing to the local one as an application
    // would set it up.
    void StartDeployment(const std::string &hostNames, const std::string &centralName)
    {
        const std::string port = std::to_string(centralPort);
        WriteDropIn(CentralFolder(), "examples/rsyslog/central.conf",
                    {{"ADDRESS", "127.0.0.1"},
                     {"PORT", port},
                     {"TLS_DIR", (CentralFolder() / "tls").string()},
                     {"HOST_NAMES", hostNames},
                     {"LOG_DIR", (CentralFolder() / "remote").string()}});
        WriteDropIn(LocalFolder(), "examples/rsyslog/local.conf",
                    {{"SOCKET", Socket().string()},
                     {"CENTRAL", "127.0.0.1"},
                     {"PORT", port},
                     {"TLS_DIR", (LocalFolder() / "tls").string()},
                     {"CENTRAL_NAME", centralName}});
        central.Start();
        local.Start();
        environment.Set("NORV_TRACE_DESTINATION", "syslog:unix:" + Socket().string());
        environment.Set("NORV_TRACE_SYSLOG_APP_NAME", AppName);
        DebugMgrOptions options;
        ASSERT_TRUE(pelmbaseutil::LoadDebugMgrOptionsFromEnvironment(options));
        ASSERT_TRUE(StartManager(options));
    }

    std::filesystem::path LocalFolder() const { return Root() / "local"; }
    std::filesystem::path CentralFolder() const { return Root() / "central"; }
    // In a folder that does not exist yet: the local configuration makes it.
    std::filesystem::path Socket() const { return LocalFolder() / "run" / "trace.sock"; }
    std::filesystem::path CentralFile() const
    {
        return CentralFolder() / "remote" / ShortHostName() / (std::string(AppName) + ".log");
    }

    std::string DaemonsSaid() const
    {
        return "local rsyslogd:\n" + local.Output() + TextOf(LocalFolder() / "own.log") +
               "\ncentral rsyslogd:\n" + central.Output() + TextOf(CentralFolder() / "own.log");
    }

    ScopedEnvironment environment;
    const int centralPort = FreeLoopbackTcpPort();
    ConfiguredRsyslogd central{CentralFolder() / "rsyslog.conf",
                               [this] { return ListensOnLoopback(centralPort); }};
    ConfiguredRsyslogd local{LocalFolder() / "rsyslog.conf",
                             [this] { return std::filesystem::exists(Socket()); }};

private:
    static void WriteDropIn(const std::filesystem::path &folder, const std::string &shipped,
                            const std::map<std::string, std::string> &values)
    {
        const std::filesystem::path dropIn = folder / std::filesystem::path(shipped).filename();
        WriteFile(dropIn, FilledIn(std::filesystem::path(NORV_SOURCE_DIR) / shipped, values));
        WriteFile(folder / "rsyslog.conf", DebianMainConfig(folder, dropIn));
    }
};

TEST_F(TwoTierDeploymentTest, EveryLineReachesTheCentralFileAcrossAnOutageOfTheCentral)
{
    ASSERT_NO_FATAL_FAILURE(StartDeployment(DeploymentHostName, DeploymentCentralName));
    CDebugKit kit("Billing", "Invoices", "");

    // The whole path works before the outage.
    kit.Info("deployment check before the outage", "");
    ASSERT_TRUE(
        WaitUntil(DeadlineIn(60s), [&]
                  { return TextOf(CentralFile()).find("before the outage") != std::string::npos; }))
        << DaemonsSaid();

    central.Stop();
    const auto stopped = std::chrono::steady_clock::now();
    // Spread over most of the outage, as an application traces while it works.
    for (int line = 0; line < Lines; ++line)
    {
        kit.Info(LineText(line), "");
        if (line % 100 == 99)
        {
            std::this_thread::sleep_until(stopped + std::chrono::milliseconds(Outage) * 8 / 10 *
                                                        (line + 1) / Lines);
        }
    }
    FlushDebugMgr();
    std::this_thread::sleep_until(stopped + Outage);
    // More than the queue's place in memory waited: part of it was on disk.
    EXPECT_TRUE(std::filesystem::exists(LocalFolder() / "spool" / "norv-forward.qi") ||
                std::filesystem::exists(LocalFolder() / "spool" / "norv-forward.00000001"))
        << DaemonsSaid();
    central.Start();

    std::vector<int> seen;
    WaitUntil(DeadlineIn(DeliveryPatience),
              [&]
              {
                  seen = Occurrences(CentralFile());
                  return AllThere(seen);
              });
    std::vector<std::size_t> missing;
    int duplicates = 0;
    for (std::size_t line = 0; line < seen.size(); ++line)
    {
        if (seen[line] == 0)
        {
            missing.push_back(line);
        }
        duplicates += seen[line] > 1 ? seen[line] - 1 : 0;
    }
    // RELP sends again what the central had not acknowledged when it went.
    std::cout << "lines the central file holds more than once, extra copies: " << duplicates
              << "\n";
    EXPECT_THAT(missing, ::testing::IsEmpty()) << missing.size() << " lines missing\n"
                                               << DaemonsSaid();
    const pelmbaseutil::DebugMgrStats stats = pelmbaseutil::GetDebugMgrStats();
    ASSERT_FALSE(stats.destinations.empty());
    EXPECT_EQ(stats.destinations.front().linesLost, 0u) << stats.destinations.front().lastError;
}

// A certificate that does not carry the name the other side expects: the
// connection is refused, in either direction, and nothing reaches the file.
struct RefusedName
{
    const char *name;
    const char *hostNames;
    const char *centralName;
};

const RefusedName RefusedNames[] = {
    {"CentralRefusesAHostItDoesNotName", "*.example.net", DeploymentCentralName},
    {"HostRefusesACentralOfAnotherName", DeploymentHostName, "logs.example.net"},
};

using RefusedNameTest = WithParam<TwoTierDeploymentTest, RefusedName>;

TEST_P(RefusedNameTest, NothingReachesTheCentralFile)
{
    ASSERT_NO_FATAL_FAILURE(StartDeployment(GetParam().hostNames, GetParam().centralName));
    CDebugKit kit("Billing", "Invoices", "");
    kit.Info("deployment check with a name the other side refuses", "");
    FlushDebugMgr();
    // Time for the first connection and the retry 5 s after it.
    std::this_thread::sleep_for(10s);
    EXPECT_FALSE(std::filesystem::exists(CentralFile())) << TextOf(CentralFile());
    // The side that refuses says why in its own messages.
    EXPECT_THAT(DaemonsSaid(),
                ::testing::HasSubstr("authentication error 'no permited name found'"));
}

INSTANTIATE_TEST_SUITE_P(Deployment, RefusedNameTest, ::testing::ValuesIn(RefusedNames), RowName());

} // namespace
} // namespace norv::testing

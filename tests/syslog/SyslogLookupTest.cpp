// The client's name lookups (SyslogResolver), each on a thread of its own,
// against a name server of the test's own that answers only when the test
// says (LoopbackNameServer): an attempt that gives up leaves its lookup
// running, the next attempts wait for that same lookup on its one thread and
// take its late answer, and a wait ends at the stop time that another thread
// sets, long before its own limit. Each test runs in a child whose
// /etc/resolv.conf names that server alone.
#include "ChildFindings.h"
#include "ChildProcess.h"
#include "LoopbackNameServer.h"
#include "TempFolder.h"
#include "ThreadsNamed.h"
#include "WaitUntil.h"

#include "destinations/syslog/SyslogConnection.h"
#include "destinations/syslog/SyslogResolver.h"

#include <gtest/gtest.h>

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace norv::testing
{
namespace
{

using pelmbaseutil::AddressList;
using pelmbaseutil::SyslogClock;
using pelmbaseutil::SyslogResolver;
using pelmbaseutil::SyslogStopTime;

constexpr const char *CollectorName = "collector.norv-test.example";
constexpr const char *TooLong = "the name lookup took too long";

// The first address of a lookup's answer, as numbers; "<none>" without one.
std::string FirstAddress(const AddressList &addresses)
{
    char numeric[NI_MAXHOST] = {};
    if (addresses == nullptr || getnameinfo(addresses->ai_addr, addresses->ai_addrlen, numeric,
                                            sizeof numeric, nullptr, 0, NI_NUMERICHOST) != 0)
    {
        return "<none>";
    }
    return numeric;
}

class SyslogLookupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!ChildMayUseTheAllocatorFreely())
        {
            GTEST_SKIP() << "the child starts threads";
        }
        if (geteuid() != 0 || !std::filesystem::exists("/etc/resolv.conf"))
        {
            GTEST_SKIP() << "needs root (a name server on port 53, a mount namespace) and an "
                            "/etc/resolv.conf to bind over";
        }
        ASSERT_FALSE(server.Address().empty()) << "cannot bind port 53 of a loopback address";
        server.WriteResolvConf(ResolvConf());
    }

    // Runs body in a child that looks names up through the test's server
    // alone; the findings it noted, or none when it did not end well.
    std::map<std::string, std::string> LookUpInChild(const std::function<void()> &body)
    {
        const std::filesystem::path resolvConf = ResolvConf();
        const ChildEnd end = RunInChild(
            [&]
            {
                if (const int failed = UseResolvConf(resolvConf); failed != 0)
                {
                    findings.Note("namespace", std::to_string(failed));
                    return 1;
                }
                body();
                return 0;
            });
        const std::map<std::string, std::string> found = findings.Read();
        if (found.count("namespace") != 0)
        {
            ADD_FAILURE() << "no mount namespace to bind resolv.conf in: errno "
                          << found.at("namespace");
            return {};
        }
        EXPECT_TRUE(end.ended && end.exitStatus == 0) << Describe(end);
        return found;
    }

    std::filesystem::path ResolvConf() const { return folder.Path() / "resolv.conf"; }

    TempFolder folder;
    LoopbackNameServer server;
    ChildFindings findings{folder.Path() / "findings.txt"};
};

TEST_F(SyslogLookupTest, RetriesWaitForTheOneLookupStillRunningAndTakeItsLateAnswer)
{
    std::map<std::string, std::string> found = LookUpInChild(
        [this]
        {
            SyslogResolver resolver;
            const SyslogStopTime never;
            std::string error;
            for (const char *attempt : {"first", "second", "third"})
            {
                const AddressList addresses = resolver.Resolve(
                    CollectorName, "514", SOCK_DGRAM,
                    SyslogClock::now() + std::chrono::milliseconds(100), never, error);
                findings.Note(attempt, addresses == nullptr ? error : FirstAddress(addresses));
            }
            // The lookup names its thread once it runs.
            WaitUntil(DeadlineIn(std::chrono::minutes(1)),
                      [] { return ThreadsNamed("pelmbase-lookup") != 0; });
            findings.Note("threads", std::to_string(ThreadsNamed("pelmbase-lookup")));
            // Only the first lookup's queries get their answer.
            findings.Note("answered",
                          server.AnswerTheFirstLookup("127.0.0.1", std::chrono::minutes(1))
                              ? "both"
                              : "not both");
            const AddressList addresses =
                resolver.Resolve(CollectorName, "514", SOCK_DGRAM,
                                 SyslogClock::now() + std::chrono::minutes(1), never, error);
            findings.Note("late", addresses == nullptr ? error : FirstAddress(addresses));
        });
    EXPECT_EQ(found["first"], TooLong);
    EXPECT_EQ(found["second"], TooLong);
    EXPECT_EQ(found["third"], TooLong);
    EXPECT_EQ(found["threads"], "1");
    EXPECT_EQ(found["answered"], "both");
    EXPECT_EQ(found["late"], "127.0.0.1");
}

TEST_F(SyslogLookupTest, AWaitEndsAtTheStopTimeAnotherThreadSetsLongBeforeItsLimit)
{
    std::map<std::string, std::string> found = LookUpInChild(
        [this]
        {
            SyslogResolver resolver;
            SyslogStopTime stop;
            // As a shut-down does, once the lookup has asked the server.
            std::thread stopper(
                [&]
                {
                    server.WaitForQuery(std::chrono::minutes(1));
                    stop.Set(SyslogClock::now());
                });
            const SyslogClock::time_point limit = SyslogClock::now() + std::chrono::seconds(30);
            std::string error;
            const AddressList addresses =
                resolver.Resolve(CollectorName, "514", SOCK_DGRAM, limit, stop, error);
            const bool beforeTheLimit = SyslogClock::now() < limit;
            stopper.join();
            findings.Note("result", addresses == nullptr ? error : FirstAddress(addresses));
            findings.Note("ended", beforeTheLimit ? "before its limit" : "at its limit");
        });
    EXPECT_EQ(found["result"], TooLong);
    EXPECT_EQ(found["ended"], "before its limit");
}

} // namespace
} // namespace norv::testing

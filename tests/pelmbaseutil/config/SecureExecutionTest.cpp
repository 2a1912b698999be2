// A set-user-ID host that takes its settings from the environment, run by an
// unprivileged user as an attacker would: the NORV_TRACE_ variables name a
// file to create in a root-only folder with mode 0666, and a root-only
// settings file whose content a warning would echo. The kernel's own
// secure-execution flag is checked in the child, so that the test is real.
#include "ChildProcess.h"
#include "TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace norv::testing
{
namespace
{

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

constexpr std::string_view Secret = "only-root-may-read-this";

std::string ContentOf(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ProbeRun
{
    ChildEnd end;
    std::string out;
    std::string err;
};

class SecureExecutionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
        {
            GTEST_SKIP() << "making a set-user-ID-root program takes root";
        }
        struct statvfs fileSystem = {};
        if (::statvfs(Root().c_str(), &fileSystem) != 0 || (fileSystem.f_flag & ST_NOSUID) != 0)
        {
            GTEST_SKIP() << Root() << " is on a file system mounted nosuid";
        }
        if (::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1)
        {
            GTEST_SKIP() << "this process has no_new_privs: exec ignores set-user-ID bits";
        }
        const struct passwd *nobody = ::getpwnam("nobody");
        unprivileged = nobody != nullptr ? nobody->pw_uid : 65534;
        // The unprivileged user reaches the program, not the private folder.
        fs::permissions(Root(), fs::perms(0755));
        fs::copy_file(NORV_SECURE_EXECUTION_PROBE, Probe());
        ASSERT_EQ(::chown(Probe().c_str(), 0, 0), 0);
        ASSERT_EQ(::chmod(Probe().c_str(), 04755), 0);
        fs::create_directory(Private());
        fs::permissions(Private(), fs::perms(0700));
        std::ofstream(Private() / "secret.conf") << "level = " << Secret << "\n";
        fs::permissions(Private() / "secret.conf", fs::perms(0600));
    }

    fs::path Root() const { return root.Path(); }
    fs::path Probe() const { return Root() / "probe"; }
    fs::path Private() const { return Root() / "private"; }
    fs::path Planted() const { return Private() / "planted.log"; }

    // Runs the probe with the attacker's variables, as the unprivileged
    // user or as root.
    ProbeRun RunProbe(bool asUnprivileged) const
    {
        std::vector<std::string> environment;
        for (char **entry = environ; *entry != nullptr; ++entry)
        {
            if (std::string_view(*entry).rfind("NORV_TRACE_", 0) != 0)
            {
                environment.emplace_back(*entry);
            }
        }
        environment.push_back("NORV_TRACE_DESTINATION=file:" + Planted().string());
        environment.push_back("NORV_TRACE_FILE_MODE=0666");
        environment.push_back("NORV_TRACE_CONFIG=" + (Private() / "secret.conf").string());
        std::vector<char *> envp;
        for (std::string &variable : environment)
        {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        const std::string program = Probe().string();
        char *argv[] = {const_cast<char *>(program.c_str()), nullptr};
        const std::string out = (Root() / "stdout.txt").string();
        const std::string err = (Root() / "stderr.txt").string();
        const uid_t uid = unprivileged;

        ProbeRun run;
        run.end = RunInChild(
            [&]
            {
                const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (outFd < 0 || errFd < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0)
                {
                    return 126;
                }
                if (asUnprivileged &&
                    (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0))
                {
                    return 125;
                }
                ::execve(argv[0], argv, envp.data());
                return 127;
            });
        run.out = ContentOf(out);
        run.err = ContentOf(err);
        return run;
    }

    uid_t unprivileged = 65534;

private:
    TempFolder root;
};

TEST_F(SecureExecutionTest, ASetUserIdHostIgnoresEveryVariableAndSaysSoOnce)
{
    const ProbeRun run = RunProbe(true);

    ASSERT_EQ(run.end.exitStatus, 0) << Describe(run.end) << run.err;
    ASSERT_EQ(run.out, "AT_SECURE=1\n") << "the kernel did not run the probe in secure execution";
    EXPECT_FALSE(fs::exists(Planted()));
    EXPECT_THAT(run.err, Not(HasSubstr(std::string(Secret))));
    EXPECT_THAT(run.err, HasSubstr("[warning] [pelmbaseutil] ignoring 3 NORV_TRACE_ variables: the "
                                   "process runs with privileges that its caller does not have "
                                   "(secure execution)\n"));
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

// The same probe and variables without the set-user-ID step: the variables
// are followed, so the test above sees the difference the flag makes. The
// settings file is read (its bad line is named), its value still not shown.
TEST_F(SecureExecutionTest, AnOrdinaryHostFollowsTheSameVariables)
{
    const ProbeRun run = RunProbe(false);

    ASSERT_EQ(run.end.exitStatus, 0) << Describe(run.end) << run.err;
    EXPECT_EQ(run.out, "AT_SECURE=0\n");
    EXPECT_THAT(ContentOf(Planted()), HasSubstr("[error] [Probe] traced"));
    EXPECT_THAT(run.err, HasSubstr("secret.conf\" line 1, level: expected "));
    EXPECT_THAT(run.err, Not(HasSubstr(std::string(Secret))));
}

} // namespace
} // namespace norv::testing

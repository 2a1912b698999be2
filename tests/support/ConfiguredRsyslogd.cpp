/*
 * Runs an rsyslogd child on the configuration the test supplies and keeps its pid file and output
 * beside that file. Start launches it through StartDaemonChild and polls the caller's ready
 * function, while Stop ends and reaps it. Both work on pid, where -1 means there is no child to
 * signal.
 */
#include "ConfiguredRsyslogd.h"

#include "DaemonChild.h"
#include "RsyslogDaemon.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <utility>

#include <sys/wait.h>

namespace norv::testing
{

namespace
{

constexpr std::chrono::seconds StartPatience{30};

std::filesystem::path Beside(const std::filesystem::path &config, const std::string &suffix)
{
    // Works on a copy because replace_extension changes the path in place: "a.conf" with ".pid"
    // gives "a.pid".
    std::filesystem::path file = config;
    return file.replace_extension(suffix);
}

} // namespace

ConfiguredRsyslogd::ConfiguredRsyslogd(std::filesystem::path configFile,
                                       std::function<bool()> isReady)
    : config(std::move(configFile)), ready(std::move(isReady))
{
}

ConfiguredRsyslogd::~ConfiguredRsyslogd()
{
    Stop();
}

void ConfiguredRsyslogd::Start()
{
    if (IsRunning())
    {
        throw std::logic_error("rsyslogd is running already");
    }
    const std::string program = FindRsyslogd();
    const std::string configPath = config.string();
    const std::string pidFile = Beside(config, ".pid").string();
    // Option -n keeps rsyslogd in the foreground, so the forked pid stays the daemon's own.
    const char *const argv[] = {"rsyslogd",      "-n",   "-f", configPath.c_str(), "-i",
                                pidFile.c_str(), nullptr};
    pid = StartDaemonChild(program, argv, nullptr, Beside(config, ".output").string());
    const auto deadline = std::chrono::steady_clock::now() + StartPatience;
    while (!ready())
    {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
        {
            // waitpid has just reaped the child, so pid is cleared before Fail calls Stop, which
            // would otherwise signal a stale pid.
            pid = -1;
            Fail("rsyslogd exited at start (status " + std::to_string(status) + ")");
        }
        if (std::chrono::steady_clock::now() > deadline)
        {
            Fail("rsyslogd was not ready in time");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void ConfiguredRsyslogd::Stop()
{
    if (IsRunning())
    {
        StopDaemonChild(std::exchange(pid, -1));
    }
}

std::string ConfiguredRsyslogd::Output() const
{
    std::ifstream in(Beside(config, ".output"), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void ConfiguredRsyslogd::Fail(const std::string &what)
{
    // Stopping first lets the message include what the daemon writes while ending.
    Stop();
    throw std::runtime_error(what + " with " + config.string() + "; its output:\n" + Output());
}

} // namespace norv::testing

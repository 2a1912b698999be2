// An rsyslogd of a test's own that runs a configuration the test wrote (where
// RsyslogDaemon writes its own): a child of the test process with its own pid
// file, stopped by its pid when the object goes, and started again on the same
// configuration as often as the test likes. Its output and errors go to a
// file beside the configuration.
// Needs no GoogleTest: failures are thrown as std::runtime_error.
#ifndef NORV_TESTS_CONFIGUREDRSYSLOGD_H
#define NORV_TESTS_CONFIGUREDRSYSLOGD_H

#include <filesystem>
#include <functional>
#include <string>

#include <sys/types.h>

namespace norv::testing
{

class ConfiguredRsyslogd
{
public:
    // config: the file rsyslogd reads. ready: true once the daemon takes
    // messages (its inputs listen), which Start waits for.
    ConfiguredRsyslogd(std::filesystem::path config, std::function<bool()> ready);
    ~ConfiguredRsyslogd();
    ConfiguredRsyslogd(const ConfiguredRsyslogd &) = delete;
    ConfiguredRsyslogd &operator=(const ConfiguredRsyslogd &) = delete;

    // Returns once ready() holds; throws when the daemon exits first or is not
    // ready within 30 s.
    void Start();
    // SIGTERM to its pid, SIGKILL after 10 s; harmless when it is not running.
    void Stop();
    bool IsRunning() const { return pid > 0; }
    pid_t Pid() const { return pid; }

    // What the daemon wrote on its output and errors so far.
    std::string Output() const;

private:
    [[noreturn]] void Fail(const std::string &what);

    std::filesystem::path config;
    std::function<bool()> ready;
    pid_t pid = -1;
};

} // namespace norv::testing

#endif

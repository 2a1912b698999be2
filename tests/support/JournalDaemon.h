// A real systemd-journald of a test's own: started as a child of the test
// process in a mount namespace of its own, where a tmpfs is /run, so that it
// touches nothing of the machine's journal. Its sockets (/run/systemd/journal
// there) and its journal files (/run/log/journal there, Storage=volatile) are
// folders of the test, bind-mounted: the test sends to DevLogTarget() and
// reads back with journalctl -D. Its configuration is the package's but for a
// drop-in that keeps it to itself: no kernel messages, no forwarding, no rate
// limit. Its native socket (/run/systemd/journal/socket there) is reached
// from a forked child that EnterRunWithJournal gives a /run of its own, where
// the trace manager finds it at that path. In a chroot (a fresh machine's), the namespace's mounts
// are made private from the real root, and a cgroup file system is mounted where there is none, so
// that nothing reaches the machine's own mounts and journald finds what it needs. The daemon is
// stopped by its pid when the object goes; it also gets SIGTERM if the test process dies first.
// Needs no GoogleTest: failures are thrown as std::runtime_error.
#ifndef NORV_TESTS_JOURNALDAEMON_H
#define NORV_TESTS_JOURNALDAEMON_H

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

namespace norv::testing
{

// The fields of one journal entry that a syslog message makes.
struct JournalEntry
{
    std::string identifier; // SYSLOG_IDENTIFIER
    std::string pid;        // SYSLOG_PID
    std::string priority;   // PRIORITY
    std::string facility;   // SYSLOG_FACILITY
    std::string message;    // MESSAGE
};

// Every field of one entry by its name, with each of its values (a field may
// be given more than once), bytes as they are.
using JournalFields = std::map<std::string, std::vector<std::string>>;

class JournalDaemon
{
public:
    // Why this machine cannot run a journald of a test's own (not root, no
    // mount namespaces, no systemd-journald), or empty when it can.
    static std::string WhyItCannotRun();

    // Writes nothing and starts nothing yet; folder must exist.
    explicit JournalDaemon(std::filesystem::path folder);
    ~JournalDaemon();
    JournalDaemon(const JournalDaemon &) = delete;
    JournalDaemon &operator=(const JournalDaemon &) = delete;

    // Starts the daemon and returns once its sockets are there.
    void Start();
    // SIGTERM to the daemon's pid, then SIGKILL if it has not gone after
    // 10 s; returns once it has been reaped. Harmless when it is not running.
    void Stop();

    // The journal's /dev/log socket as the syslog client parses targets.
    std::string DevLogTarget() const;

    // The entries that came in through its /dev/log socket so far, in order.
    std::vector<JournalEntry> Received() const;
    // Polls Received until it holds at least count entries or 60 s passed.
    std::vector<JournalEntry> WaitForCount(std::size_t count) const;

    // The folder of its sockets, for EnterRunWithJournal.
    std::string SocketsFolder() const;
    // In a forked child, before the trace manager starts there: a mount
    // namespace of the child's own whose /run is a tmpfs, with
    // /run/systemd/journal a symbolic link to socketsFolder (none when it is
    // null: no journal), so that the journal's socket path leads to the
    // test's daemon. Only system calls; 0 or an errno.
    static int EnterRunWithJournal(const char *socketsFolder);

    // The entries that came in through its native socket so far, in order.
    std::vector<JournalFields> NativeEntries() const;
    // Polls NativeEntries until it holds at least count or 60 s passed.
    std::vector<JournalFields> WaitForNativeCount(std::size_t count) const;

    // What the daemon and journalctl said, for failure messages.
    std::string OwnMessages() const;

private:
    [[noreturn]] void Fail(const std::string &what);
    // journalctl's JSON lines for the entries of one _TRANSPORT.
    std::vector<std::string> JsonLinesOf(const std::string &transport) const;

    std::filesystem::path folder;
    pid_t pid = -1;
};

} // namespace norv::testing

#endif

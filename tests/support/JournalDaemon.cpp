/*
 * Runs a private systemd-journald for a test and reads back what it stored. The child gets a mount
 * namespace with a fresh /run, into which two folders of the test are bind-mounted, so the
 * daemon's sockets and journal files also appear outside the namespace. Start waits for those
 * sockets, the readers run journalctl on the journal folder and parse one JSON object per line,
 * and the waiting methods repeat that until enough entries are there. Start and Stop share pid,
 * which is positive while a daemon is to be stopped.
 */
#include "JournalDaemon.h"

#include "DaemonChild.h"
#include "PrivateMounts.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace norv::testing
{

namespace
{

constexpr std::chrono::seconds StartPatience{30};
constexpr std::chrono::seconds StopPatience{10};
constexpr std::chrono::seconds ReadPatience{60};
constexpr std::chrono::milliseconds PollInterval{20};

// Where Debian's systemd package puts them.
constexpr const char *JournaldCandidates[] = {"/lib/systemd/systemd-journald",
                                              "/usr/lib/systemd/systemd-journald"};
constexpr const char *JournalctlCandidates[] = {"/usr/bin/journalctl", "/bin/journalctl"};

// Keeps the daemon to the test: nothing from the kernel, nothing passed on,
// every message stored in the runtime journal.
constexpr const char *DropIn = "[Journal]\n"
                               "Storage=volatile\n"
                               "ReadKMsg=no\n"
                               "ForwardToSyslog=no\n"
                               "ForwardToKMsg=no\n"
                               "ForwardToConsole=no\n"
                               "ForwardToWall=no\n"
                               "RateLimitBurst=0\n";

// Gives the first path this process may execute, or an empty string when neither qualifies. The
// parameter is a reference to an array of exactly two, so a list of another length does not
// compile.
std::string FirstExecutable(const char *const (&candidates)[2])
{
    for (const char *candidate : candidates)
    {
        if (access(candidate, X_OK) == 0)
        {
            return candidate;
        }
    }
    return {};
}

// A file that cannot be opened reads as empty. OwnMessages relies on this before journalctl has
// run, and WhyItCannotRun takes a missing machine id as too short.
std::string ReadWholeFile(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A mount namespace of its own whose mounts propagate nowhere, with a tmpfs
// on /run, and a cgroup file system, which journald needs, where a chroot
// has none. Only system calls; 0 or an errno.
int EnterOwnNamespace()
{
    // This has to come before the mounts below, which would otherwise change /run and /sys for the
    // test process too.
    if (const int failed = EnterPrivateMountNamespace(); failed != 0)
    {
        return failed;
    }
    // Nothing is mounted where the cgroup folder already exists. Otherwise sysfs goes first,
    // because it supplies the /sys/fs/cgroup folder that cgroup2 is mounted on; the first mount to
    // fail skips the rest and leaves its errno.
    if (access("/sys/fs/cgroup", F_OK) != 0 &&
        (mount("sysfs", "/sys", "sysfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0 ||
         mount("cgroup2", "/sys/fs/cgroup", "cgroup2", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) !=
             0))
    {
        return errno;
    }
    // The tmpfs hides whatever /run held, so anything the daemon needs there must be created after
    // this call.
    return mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") == 0 ? 0 : errno;
}

// In the child, before exec: its own namespace with the test's folders in
// its /run. Only system calls; 0 or an errno.
int EnterOwnRun(const char *sockets, const char *journal, const char *dropIn)
{
    if (const int failed = EnterOwnNamespace(); failed != 0)
    {
        return failed;
    }
    // Parents stand before their subfolders, since mkdir makes one level at a time. The tmpfs
    // starts empty, so even an existing folder counts as a failure.
    for (const char *folder : {"/run/systemd", "/run/systemd/journal",
                               "/run/systemd/journald.conf.d", "/run/log", "/run/log/journal"})
    {
        if (mkdir(folder, 0755) != 0)
        {
            return errno;
        }
    }
    const int conf = open("/run/systemd/journald.conf.d/norv-test.conf",
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (conf < 0)
    {
        return errno;
    }
    const std::size_t size = std::strlen(dropIn);
    // A short write does not set errno, so the outcome is kept apart and reported as EIO below.
    const bool written = write(conf, dropIn, size) == static_cast<ssize_t>(size);
    close(conf);
    // The bind mounts make what journald creates in these two places show up in the test's
    // folders. Their source paths are resolved after the tmpfs has covered /run, so the test's
    // folder must not lie under /run.
    if (!written || mount(sockets, "/run/systemd/journal", nullptr, MS_BIND, nullptr) != 0 ||
        mount(journal, "/run/log/journal", nullptr, MS_BIND, nullptr) != 0)
    {
        return written ? errno : EIO;
    }
    return 0;
}

// A field's value: a string, or, when it is not printable UTF-8, an array
// of its bytes.
std::string FieldValue(const nlohmann::json &field)
{
    // The text "hi" arrives either as a string or as the array [104, 105]; both give the same two
    // bytes. An empty array gives an empty string.
    if (field.is_string())
    {
        return field.get<std::string>();
    }
    std::string bytes;
    for (const nlohmann::json &byte : field)
    {
        bytes += static_cast<char>(byte.get<int>());
    }
    return bytes;
}

// A field given more than once is an array of its values, each a string or
// an array of bytes.
std::vector<std::string> FieldValues(const nlohmann::json &field)
{
    // The first element tells a list of values from the bytes of one value: [104, 105] starts with
    // a number and is the single value "hi", while ["a", [104, 105]] is the two values "a" and
    // "hi". An empty array counts as one empty value.
    const bool severalValues =
        field.is_array() && !field.empty() && (field[0].is_string() || field[0].is_array());
    if (!severalValues)
    {
        return {FieldValue(field)};
    }
    std::vector<std::string> values;
    for (const nlohmann::json &value : field)
    {
        values.push_back(FieldValue(value));
    }
    return values;
}

JournalEntry ParseEntry(const std::string &line)
{
    const nlohmann::json object = nlohmann::json::parse(line);
    JournalEntry entry;
    // Pairs each journal field with the member it fills. A field the entry lacks leaves its member
    // as it was constructed, and a line that is not valid JSON throws from the parse above.
    const std::pair<const char *, std::string *> wanted[] = {
        {"SYSLOG_IDENTIFIER", &entry.identifier},
        {"SYSLOG_PID", &entry.pid},
        {"PRIORITY", &entry.priority},
        {"SYSLOG_FACILITY", &entry.facility},
        {"MESSAGE", &entry.message}};
    for (const auto &[name, field] : wanted)
    {
        if (object.contains(name))
        {
            *field = FieldValue(object.at(name));
        }
    }
    return entry;
}

} // namespace

// Returns an empty string when a daemon can run here, else the reason. The cheap checks come
// first, and the fork that tries the mounts comes last.
std::string JournalDaemon::WhyItCannotRun()
{
    if (geteuid() != 0)
    {
        return "not root: a journald of the test's own needs a mount namespace with its own /run";
    }
    if (FirstExecutable(JournaldCandidates).empty() ||
        FirstExecutable(JournalctlCandidates).empty())
    {
        return "no systemd-journald or journalctl: scripts/lib/common.sh installs the Debian "
               "package systemd";
    }
    const std::string machineId = ReadWholeFile("/etc/machine-id");
    // A machine id has 32 hexadecimal digits, so anything shorter is missing or not set up.
    if (machineId.size() < 32)
    {
        return "no /etc/machine-id, which journald names its journal folder by";
    }
    // A child tries what Start's child will do, and says why it could not.
    const pid_t child = fork();
    if (child < 0)
    {
        return std::string("fork: ") + std::strerror(errno);
    }
    if (child == 0)
    {
        // The errno travels as the exit status, which keeps only the low eight bits; Linux error
        // numbers fit in them. The trial mounts vanish with this child.
        _exit(EnterOwnNamespace());
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        return std::string("no mount namespace with a tmpfs on /run here: ") +
               std::strerror(WIFEXITED(status) ? WEXITSTATUS(status) : EINVAL);
    }
    return {};
}

JournalDaemon::JournalDaemon(std::filesystem::path where) : folder(std::move(where)) {}

JournalDaemon::~JournalDaemon()
{
    try
    {
        Stop();
    }
    catch (...)
    {
        // Stop reaps the daemon before anything in it can throw.
    }
}

std::string JournalDaemon::DevLogTarget() const
{
    // journald creates dev-log in its /run/systemd/journal, which is this sockets folder seen
    // through the bind mount, so processes outside the namespace can reach it here.
    return "unix:" + (folder / "sockets" / "dev-log").string();
}

void JournalDaemon::Start()
{
    if (pid > 0)
    {
        throw std::logic_error("journald is running already");
    }
    const std::string why = WhyItCannotRun();
    if (!why.empty())
    {
        throw std::runtime_error("cannot start journald: " + why);
    }
    // Both folders must exist before the fork, because a bind mount needs an existing source.
    std::filesystem::create_directories(folder / "sockets");
    std::filesystem::create_directories(folder / "journal");
    // Everything the child needs is made before the fork: between fork and
    // exec it only makes system calls.
    const std::string program = FirstExecutable(JournaldCandidates);
    const std::string sockets = (folder / "sockets").string();
    const std::string journal = (folder / "journal").string();
    const std::string output = (folder / "journald-output.txt").string();
    const char *const argv[] = {"systemd-journald", nullptr};
    // Its own messages go to standard error, which is the output file.
    const char *const envp[] = {"SYSTEMD_LOG_TARGET=console", nullptr};
    pid = StartDaemonChild(program, argv, envp, output,
                           [&]
                           {
                               const int failed =
                                   EnterOwnRun(sockets.c_str(), journal.c_str(), DropIn);
                               if (failed != 0)
                               {
                                   // StartDaemonChild turns any failure of this function into
                                   // status 125, which loses the errno. The reason is therefore
                                   // written to descriptor 2, already the output file, where Fail
                                   // picks it up.
                                   const char *const reason = std::strerror(failed);
                                   (void)!write(2, reason, std::strlen(reason));
                               }
                               return failed;
                           });
    const auto deadline = std::chrono::steady_clock::now() + StartPatience;
    // Both sockets are awaited, since syslog messages use one and native entries the other.
    while (!std::filesystem::exists(folder / "sockets" / "dev-log") ||
           !std::filesystem::exists(folder / "sockets" / "socket"))
    {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
        {
            // The child is already reaped, so Stop must find no pid to signal. The status in the
            // message is the raw wait value: exit code 125 appears as 32000.
            pid = -1;
            Fail("journald exited at start (status " + std::to_string(status) + ")");
        }
        if (std::chrono::steady_clock::now() > deadline)
        {
            // Here pid stays set, so the Stop inside Fail ends the daemon that is still running.
            Fail("journald made no /dev/log or native socket in time");
        }
        std::this_thread::sleep_for(PollInterval);
    }
}

void JournalDaemon::Stop()
{
    if (pid <= 0)
    {
        return;
    }
    // Clears pid before stopping, so a repeated Stop, such as the destructor's, does nothing.
    StopDaemonChild(std::exchange(pid, -1), StopPatience);
}

std::vector<JournalEntry> JournalDaemon::Received() const
{
    std::vector<JournalEntry> entries;
    // The syslog transport selects messages that came in through the syslog socket; NativeEntries
    // selects those sent with journald's own protocol.
    for (const std::string &line : JsonLinesOf("syslog"))
    {
        entries.push_back(ParseEntry(line));
    }
    return entries;
}

std::vector<JournalFields> JournalDaemon::NativeEntries() const
{
    std::vector<JournalFields> entries;
    for (const std::string &line : JsonLinesOf("journal"))
    {
        const nlohmann::json object = nlohmann::json::parse(line);
        JournalFields fields;
        for (auto field = object.begin(); field != object.end(); ++field)
        {
            // Keeps every field, including those journald adds itself, and all values of a
            // repeated field.
            fields[field.key()] = FieldValues(field.value());
        }
        entries.push_back(std::move(fields));
    }
    return entries;
}

std::vector<JournalFields> JournalDaemon::WaitForNativeCount(std::size_t count) const
{
    const auto deadline = std::chrono::steady_clock::now() + ReadPatience;
    for (;;)
    {
        std::vector<JournalFields> received = NativeEntries();
        // Returns on the deadline as well, with what has arrived so far, so the caller must check
        // the size. It can also hold more than count, and a count of 0 returns after one read.
        if (received.size() >= count || std::chrono::steady_clock::now() > deadline)
        {
            return received;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

std::string JournalDaemon::SocketsFolder() const
{
    return (folder / "sockets").string();
}

// Changes the mounts of the calling process for the rest of its life, so it belongs in a child.
// Returns 0 or an errno.
int JournalDaemon::EnterRunWithJournal(const char *socketsFolder)
{
    if (const int failed = EnterPrivateMountNamespace(); failed != 0)
    {
        return failed;
    }
    if (mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0 ||
        mkdir("/run/systemd", 0755) != 0)
    {
        return errno;
    }
    // The link leads clients that open /run/systemd/journal/socket to the test's daemon. With a
    // null folder the path stays absent, as on a machine without journald.
    if (socketsFolder != nullptr && symlink(socketsFolder, "/run/systemd/journal") != 0)
    {
        return errno;
    }
    return 0;
}

// Reads the journal files directly, so it also works after Stop. Each call truncates and rewrites
// the same two output files, so calls on one folder must not overlap.
std::vector<std::string> JournalDaemon::JsonLinesOf(const std::string &transport) const
{
    const std::string program = FirstExecutable(JournalctlCandidates);
    const std::string journal = (folder / "journal").string();
    const std::string output = (folder / "journalctl.json").string();
    const std::string errors = (folder / "journalctl-errors.txt").string();
    const std::string match = "_TRANSPORT=" + transport;
    // Without --all, journalctl prints null in JSON for very large fields, and their contents
    // would be lost.
    const char *const argv[] = {"journalctl", "-D",         journal.c_str(), "-o",   "json",
                                "--all",      "--no-pager", match.c_str(),   nullptr};
    const pid_t child = fork();
    if (child < 0)
    {
        throw std::system_error(errno, std::generic_category(), "fork for journalctl");
    }
    if (child == 0)
    {
        const int null = open("/dev/null", O_RDONLY);
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (null < 0 || out < 0 || err < 0 || dup2(null, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0)
        {
            _exit(126);
        }
        execv(program.c_str(), const_cast<char *const *>(argv));
        // Reached only when the exec failed. The output file is already truncated by then, so the
        // parent finds no lines.
        _exit(127);
    }
    int status = 0;
    // The parent reads only after journalctl has ended, so it does not see a half-written line.
    waitpid(child, &status, 0);
    std::vector<std::string> lines;
    std::ifstream in(output, std::ios::binary);
    for (std::string line; std::getline(in, line);)
    {
        if (!line.empty())
        {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

std::vector<JournalEntry> JournalDaemon::WaitForCount(std::size_t count) const
{
    const auto deadline = std::chrono::steady_clock::now() + ReadPatience;
    for (;;)
    {
        std::vector<JournalEntry> received = Received();
        // Follows the same rule as WaitForNativeCount: enough entries or the deadline, whichever
        // comes first. The time is checked after a read, so the last read can run past it.
        if (received.size() >= count || std::chrono::steady_clock::now() > deadline)
        {
            return received;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

std::string JournalDaemon::OwnMessages() const
{
    // The daemon's output accumulates over restarts, while the journalctl part holds only the
    // errors of its latest run.
    return ReadWholeFile(folder / "journald-output.txt") +
           ReadWholeFile(folder / "journalctl-errors.txt");
}

void JournalDaemon::Fail(const std::string &what)
{
    // Stops the daemon before reading its messages, so the exception includes what it wrote while
    // shutting down.
    Stop();
    throw std::runtime_error(what + "; its messages:\n" + OwnMessages());
}

} // namespace norv::testing

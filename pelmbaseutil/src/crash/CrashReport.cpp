#include "crash/CrashReport.h"

#include "crash/SignalSafeText.h"
#include "destinations/file/MappedRangeGuard.h"
#include "format/CalendarTime.h"
#include "session/TraceSession.h"

#include <execinfo.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <ctime>

namespace pelmbaseutil
{

namespace
{

struct CaughtSignal
{
    int number;
    const char *name;
};

constexpr CaughtSignal kCaught[] = {{SIGSEGV, "SIGSEGV"},
                                    {SIGBUS, "SIGBUS"},
                                    {SIGILL, "SIGILL"},
                                    {SIGFPE, "SIGFPE"},
                                    {SIGABRT, "SIGABRT"}};
constexpr std::size_t kCaughtCount = sizeof(kCaught) / sizeof(kCaught[0]);
constexpr std::size_t kAlternateStackBytes = 64 * 1024;
constexpr int kMaxFrames = 64;

// What the handler reads, set before the handlers are installed.
struct Installed
{
    // Null once the session has stopped, when a host's handler installed
    // over ours may still hand a signal to ours.
    std::atomic<TraceSession *> session{nullptr};
    // Seconds east of UTC of the time stamp, read at install: the C library's
    // local time takes locks, which a handler must not.
    long offsetSeconds = 0;
    struct sigaction previous[kCaughtCount] = {};
};

Installed installed;
std::atomic<bool> reporting{false};
void *alternateStack = nullptr;

std::size_t IndexOf(int signal)
{
    std::size_t index = 0;
    while (index < kCaughtCount - 1 && kCaught[index].number != signal)
    {
        ++index;
    }
    return index;
}

void OnCrash(int signal, siginfo_t *info, void *context);

bool OursIsInForce(int signal)
{
    struct sigaction current = {};
    return sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) != 0 &&
           current.sa_sigaction == OnCrash;
}

// Gives back the handlers saved at install wherever ours is still in force:
// a handler the host installed over ours since stays, as the host wants it
// (between the look and the change a handler installed by another thread
// can still be lost; sigaction has no compare-and-swap).
void RestorePreviousWhereOursIsInForce()
{
    for (std::size_t i = 0; i < kCaughtCount; ++i)
    {
        if (OursIsInForce(kCaught[i].number))
        {
            sigaction(kCaught[i].number, &installed.previous[i], nullptr);
        }
    }
}

// Ends the process by the signal's default action (a core dump for each of
// them) once the handlers running return: the signal stays blocked until
// then.
void EndByDefaultAction(int signal)
{
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

// "2026-12-22 15:04:05.123 [error] [pelmbaseutil] crashed by SIGSEGV at
// address 0x0 in thread 4711; the backtrace follows". A signal that a
// process sent (raise, abort, kill) has no faulting address: the line names
// the sender's pid instead.
void WriteReportLine(int fd, int signal, const siginfo_t *info)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const CalendarTime when = CalendarOf(now.tv_sec + installed.offsetSeconds);
    SignalSafeText line;
    line.Number(when.year, 4).Char('-').Number(when.month, 2).Char('-').Number(when.day, 2);
    line.Char(' ').Number(when.hour, 2).Char(':').Number(when.minute, 2).Char(':');
    line.Number(when.second, 2).Char('.').Number(now.tv_nsec / 1000000, 3);
    line.Text(" [error] [pelmbaseutil] crashed by ").Text(kCaught[IndexOf(signal)].name);
    if (info->si_code <= 0)
    {
        line.Text(" sent by process ").Number(info->si_pid, 1);
    }
    else
    {
        line.Text(" at address ").Hex(reinterpret_cast<std::uintptr_t>(info->si_addr));
    }
    line.Text(" in thread ").Number(syscall(SYS_gettid), 1);
    line.Text("; the backtrace follows\n");
    line.WriteTo(fd);
}

// Hands the signal on as if no report had been written: to the host's
// handler saved at install, or to the default action (raised again with the
// default in force, since the signal is blocked until the handler returns,
// so that a raise() or abort() ends the process too and not only a fault
// that happens again, and so that a host's handler that handed the signal
// to ours does not get it once more).
void PassOn(int signal, siginfo_t *info, void *context)
{
    RestorePreviousWhereOursIsInForce();
    const struct sigaction &previous = installed.previous[IndexOf(signal)];
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr)
    {
        previous.sa_sigaction(signal, info, context);
    }
    else if (previous.sa_handler == SIG_DFL)
    {
        EndByDefaultAction(signal);
    }
    else if (previous.sa_handler != SIG_IGN)
    {
        previous.sa_handler(signal);
    }
}

void OnCrash(int signal, siginfo_t *info, void *context)
{
    // A batch buffer that another process truncated: no crash, the guard
    // below the report has taken the fault over and the process goes on.
    if (signal == SIGBUS && TakeOverMappedRangeFault(info))
    {
        return;
    }
    if (reporting.exchange(true))
    {
        EndByDefaultAction(signal);
        return;
    }
    TraceSession *const session = installed.session.load();
    if (session == nullptr)
    {
        // Reached after the shut-down through a host's handler that was
        // installed over ours and hands on what it found: no report of a
        // stopped session, the signal goes where ours would have sent it.
        // The flag stays up while it does, so that a chain that comes back
        // here (a host's handler that was saved as ours and hands on to ours)
        // ends by the default action instead of going round.
        PassOn(signal, info, context);
        reporting.store(false);
        return;
    }
    session->WriteBatchesFromSignalHandler();
    const int fd = session->CrashReportDescriptor();
    WriteReportLine(fd, signal, info);
    void *frames[kMaxFrames];
    backtrace_symbols_fd(frames, backtrace(frames, kMaxFrames), fd);
    PassOn(signal, info, context);
}

// The first thread that installs the report gets the alternate stack, for
// the life of the process, unless it has one already (the host's or a
// sanitizer's), which the handlers then use.
bool GiveAlternateStack()
{
    stack_t current{};
    if (alternateStack != nullptr ||
        (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0))
    {
        return true;
    }
    void *memory = mmap(nullptr, kAlternateStackBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED)
    {
        return false;
    }
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kAlternateStackBytes;
    if (sigaltstack(&stack, nullptr) != 0)
    {
        munmap(memory, kAlternateStackBytes);
        return false;
    }
    alternateStack = memory;
    return true;
}

} // namespace

bool InstallCrashReport(TraceSession &session, const LineOptions &line)
{
    if (!GiveAlternateStack())
    {
        return false;
    }
    // Its first call loads libgcc and allocates: not in the handler.
    void *frames[kMaxFrames];
    backtrace(frames, kMaxFrames);
    installed.offsetSeconds = line.timeZone == TimeZone::Local ? LocalOffsetAt(time(nullptr)) : 0;
    installed.session.store(&session);
    reporting.store(false);
    struct sigaction handler = {};
    handler.sa_sigaction = OnCrash;
    handler.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&handler.sa_mask);
    for (std::size_t i = 0; i < kCaughtCount; ++i)
    {
        if (sigaction(kCaught[i].number, &handler, &installed.previous[i]) != 0)
        {
            for (std::size_t done = 0; done < i; ++done)
            {
                sigaction(kCaught[done].number, &installed.previous[done], nullptr);
            }
            installed.session.store(nullptr);
            return false;
        }
    }
    return true;
}

void RemoveCrashReport()
{
    if (installed.session.load() != nullptr)
    {
        RestorePreviousWhereOursIsInForce();
        installed.session.store(nullptr);
    }
}

} // namespace pelmbaseutil

#include "destinations/file/MappedRangeGuard.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace pelmbaseutil
{

// A range, changed as a sequence lock: its version is odd while the range
// changes, so that the handler never takes half of an old range and half of
// a new one.
//
// The handler reads with relaxed loads and fences: the fault may come in the
// middle of an atomic operation of ThreadSanitizer's, which holds the lock
// that its acquire loads take.
struct GuardedRange::Slot
{
    std::atomic<bool> claimed{false};
    std::atomic<std::uint64_t> version{0};
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    // Set before the slot is linked, constant after.
    std::atomic<Slot *> next{nullptr};

    // By the slot's owner only.
    void Set(std::uintptr_t newBegin, std::uintptr_t newEnd)
    {
        const std::uint64_t before = version.load(std::memory_order_relaxed);
        version.store(before + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        begin.store(newBegin, std::memory_order_relaxed);
        end.store(newEnd, std::memory_order_relaxed);
        version.store(before + 2, std::memory_order_release);
    }

    bool Contains(std::uintptr_t address, std::uintptr_t &from, std::uintptr_t &to) const
    {
        const std::uint64_t before = version.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        from = begin.load(std::memory_order_relaxed);
        to = end.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        return (before & 1) == 0 && version.load(std::memory_order_relaxed) == before &&
               address >= from && address < to;
    }
};

namespace
{

// Slots are never freed: as many as ranges were ever guarded at once.
std::atomic<GuardedRange::Slot *> slots{nullptr};
// What handled SIGBUS before the guard; written only while the guard is not
// in force.
struct sigaction previous = {};

GuardedRange::Slot *ClaimSlot()
{
    for (GuardedRange::Slot *slot = slots.load(std::memory_order_acquire); slot != nullptr;
         slot = slot->next.load(std::memory_order_relaxed))
    {
        bool free = false;
        if (slot->claimed.compare_exchange_strong(free, true, std::memory_order_acquire))
        {
            return slot;
        }
    }
    auto *slot = new GuardedRange::Slot;
    slot->claimed.store(true, std::memory_order_relaxed);
    GuardedRange::Slot *head = slots.load(std::memory_order_relaxed);
    do
    {
        slot->next.store(head, std::memory_order_relaxed);
    } while (!slots.compare_exchange_weak(head, slot, std::memory_order_release,
                                          std::memory_order_relaxed));
    return slot;
}

// As if the guard had not been installed: the host's handler, the signal
// ignored (one a process sent), or the default action, which the kernel
// takes for a fault whatever the disposition, once this handler returns.
void HandOn(int signal, siginfo_t *info, void *context)
{
    if ((previous.sa_flags & SA_SIGINFO) != 0)
    {
        if (previous.sa_sigaction != nullptr)
        {
            previous.sa_sigaction(signal, info, context);
        }
        return;
    }
    if (previous.sa_handler == SIG_IGN && info->si_code <= 0)
    {
        return;
    }
    if (previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN)
    {
        struct sigaction fallback = {};
        fallback.sa_handler = SIG_DFL;
        sigaction(signal, &fallback, nullptr);
        raise(signal);
        return;
    }
    previous.sa_handler(signal);
}

void OnBusError(int signal, siginfo_t *info, void *context)
{
    if (!TakeOverMappedRangeFault(info))
    {
        HandOn(signal, info, context);
    }
}

} // namespace

void EnsureMappedRangeGuard()
{
    struct sigaction current = {};
    if (sigaction(SIGBUS, nullptr, &current) != 0 ||
        ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == OnBusError))
    {
        return;
    }
    previous = current;
    struct sigaction handler = {};
    handler.sa_sigaction = OnBusError;
    // The signals blocked while it runs, and how it interrupts system calls,
    // are the host handler's, which it calls.
    handler.sa_mask = current.sa_mask;
    handler.sa_flags = SA_SIGINFO | (current.sa_flags & (SA_RESTART | SA_NODEFER | SA_ONSTACK));
    sigaction(SIGBUS, &handler, nullptr);
}

bool TakeOverMappedRangeFault(const siginfo_t *info)
{
    // A SIGBUS that a process sent has no faulting address.
    if (info->si_code <= 0)
    {
        return false;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const GuardedRange::Slot *slot = slots.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    for (; slot != nullptr; slot = slot->next.load(std::memory_order_relaxed))
    {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        if (slot->Contains(address, begin, end))
        {
            // The system call itself, every argument a long: a sanitizer's
            // mmap may take a lock that the faulting access holds.
            const int savedErrno = errno;
            const long replaced =
                syscall(SYS_mmap, begin, end - begin, long{PROT_READ | PROT_WRITE},
                        long{MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED}, -1L, 0L);
            errno = savedErrno;
            return replaced != -1;
        }
    }
    return false;
}

void GuardedRange::Guard(void *begin, std::size_t bytes)
{
    Release();
    slot_ = ClaimSlot();
    const auto from = reinterpret_cast<std::uintptr_t>(begin);
    slot_->Set(from, from + bytes);
}

void GuardedRange::Release()
{
    if (slot_ != nullptr)
    {
        slot_->Set(0, 0);
        slot_->claimed.store(false, std::memory_order_release);
        slot_ = nullptr;
    }
}

} // namespace pelmbaseutil

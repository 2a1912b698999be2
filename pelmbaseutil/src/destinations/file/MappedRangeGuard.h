// Keeps a shared file mapping that another process truncates from killing
// the process that owns it. A store or load in a mapped page that the file
// no longer reaches raises SIGBUS; a logrotate rule with copytruncate over
// the trace folder does that to a live batch buffer. The guard's SIGBUS
// handler puts anonymous memory over the whole guarded range the faulting
// address lies in, so that the access that faulted, and every later one,
// goes on in memory that no one can take away; the owner notices what it
// lost by its own checks (MappedBatchFile::IsIntact) and stops using the
// range. A SIGBUS anywhere else goes to the handler that was in force when
// the guard was installed, or to the default action, as if the guard were
// not there.
//
// The handler is async-signal-safe and walks a list of ranges that only
// grows, without a lock; a range is guarded and let go when its mapping is
// made and unmade, never per line.
#ifndef PELMBASEUTIL_MAPPEDRANGEGUARD_H
#define PELMBASEUTIL_MAPPEDRANGEGUARD_H

#include <signal.h>

#include <cstddef>

namespace pelmbaseutil
{

// Installs the guard's SIGBUS handler unless it is in force already, and
// keeps it for the life of the process. Called when a session that maps
// batch buffers starts, before the crash report's handlers: the crash
// report then hands every SIGBUS it does not report to the guard.
void EnsureMappedRangeGuard();

// In a SIGBUS handler: true when info is a fault in a guarded range, which is
// anonymous memory now, so that the handler may return and the access go on.
bool TakeOverMappedRangeFault(const siginfo_t *info);

// One guarded range; moves and copies are not needed by its one owner.
class GuardedRange
{
public:
    GuardedRange() = default;
    ~GuardedRange() { Release(); }
    GuardedRange(const GuardedRange &) = delete;
    GuardedRange &operator=(const GuardedRange &) = delete;

    // Guards the bytes from begin on, a mapping of the caller's, until
    // Release; the caller unmaps it only after that.
    void Guard(void *begin, std::size_t bytes);
    void Release();

    struct Slot;

private:
    Slot *slot_ = nullptr;
};

} // namespace pelmbaseutil

#endif

// A batch buffer file (MappedBatchFile) that a process left in a folder, as a
// recovery takes it: claimed by its lock, read with pread (never mapped: a
// planted file could fault a mapping), and removed only once its lines are
// durable in the log.
//
// A claim holds the buffer's open-file-description lock and has seen, after
// taking it, that the file still has its name: a buffer that another recovery
// removed in the meantime has none. So of two recoveries at once, one takes a
// buffer and the other leaves it; the lock goes with the claimer's death.
#ifndef PELMBASEUTIL_LEFTBATCHBUFFER_H
#define PELMBASEUTIL_LEFTBATCHBUFFER_H

#include "base/UniqueFd.h"
#include "destinations/file/LogFolder.h"

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace pelmbaseutil
{

class LeftBatchBuffer
{
public:
    enum class Claim
    {
        // Claimed: its lines are read.
        Taken,
        // Another open holds its lock: its owner lives, another recovery has
        // it, or the kernel has not yet let go of a dead owner's lock.
        Held,
        // Removed meanwhile, or still being made by the live process it names.
        Gone,
        // Not a buffer this process may recover (the reason says why); left
        // as it was, and not even opened unless it is a regular file of this
        // user's with one link.
        Refused,
    };

    // Claims name in folder, whose name says owner left it.
    Claim Take(const LogFolder &folder, const std::string &name, pid_t owner, std::string &reason);

    // After Take: its whole lines, up to the last line end within what the
    // header claims, the file holds and the declared capacity allows (at most
    // the largest batch, 64 MiB), without NUL bytes.
    const std::string &Lines() const { return lines_; }
    // An append of them began (by the owner or a recovery) when the log had
    // AppendingFrom() bytes.
    bool WasAppending() const { return appending_; }
    std::uint64_t AppendingFrom() const { return appendingFrom_; }

    // Records in the file, before an append to a log of logSize bytes, that
    // it begins. False, with errno set, when it cannot.
    bool RecordAppending(std::uint64_t logSize) const;

    // Removes the file from folder, when the name still leads to it, then lets
    // go of it.
    void Remove(const LogFolder &folder, const std::string &name);
    // Lets go of it and leaves the file.
    void Release() { fd_.Reset(); }

    // Whether the process pid may still run: a buffer it made is not stale.
    static bool ProcessMayLive(pid_t pid);

private:
    UniqueFd fd_;
    FileIdentity identity_;
    std::string lines_;
    bool appending_ = false;
    std::uint64_t appendingFrom_ = 0;
};

} // namespace pelmbaseutil

#endif

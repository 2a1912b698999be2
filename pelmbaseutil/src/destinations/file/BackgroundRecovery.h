// What the recovery at start-up left (BatchRecovery), finished on a thread of
// its own so that the start never waits: first the buffers it had no time
// for, then those whose lock was held although the process they name is gone
// (the kernel lets go of a dead process's lock a moment after it has ended; a
// live neighbour may hold one too), tried again every 50 ms for 2 s and then
// left for the next recovery. Stops between two buffers at shut-down.
#ifndef PELMBASEUTIL_BACKGROUNDRECOVERY_H
#define PELMBASEUTIL_BACKGROUNDRECOVERY_H

#include "base/StoppableThread.h"
#include "destinations/file/BatchRecovery.h"
#include "destinations/file/LogFolder.h"

#include <functional>
#include <memory>

namespace pelmbaseutil
{

class BackgroundRecovery
{
public:
    // Starts the thread for what left holds, when any of it is worth another
    // try; tell hears each event.
    void Start(std::shared_ptr<const LogFolder> folder, const RecoverySettings &settings,
               BuffersLeft left, std::function<void(RecoveryEvent)> tell);
    // Ends the thread's work after its current buffer and waits for it; so
    // does the destructor.
    void Stop() { thread_.Stop(); }

    // In the child of a fork, where the thread does not exist: the parent
    // finishes the recovery.
    void ForgetAfterFork() { thread_.ForgetAfterFork(); }

private:
    void Run(const LogFolder &folder, const RecoverySettings &settings, BuffersLeft left,
             const std::function<void(RecoveryEvent)> &tell);

    StoppableThread thread_;
};

} // namespace pelmbaseutil

#endif

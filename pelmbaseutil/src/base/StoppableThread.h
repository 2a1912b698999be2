// A background thread of the manager's that sleeps between its steps and
// ends when told: it wakes at once from its sleep, and whoever stops it waits
// only for the step it is in.
#ifndef PELMBASEUTIL_STOPPABLETHREAD_H
#define PELMBASEUTIL_STOPPABLETHREAD_H

#include "base/ForkSafe.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace pelmbaseutil
{

class StoppableThread
{
public:
    StoppableThread() = default;
    // Stop.
    ~StoppableThread() { Stop(); }
    StoppableThread(const StoppableThread &) = delete;
    StoppableThread &operator=(const StoppableThread &) = delete;

    // Runs body on a thread of its own, unless one was started already or
    // Stop was called. True when the thread runs; false when it was stopped
    // or none could be started (a later call tries again).
    bool Start(std::function<void()> body);
    // Tells the thread to end and waits for it.
    void Stop();

    // On the thread: sleeps until time, or until Stop is called. False when
    // it is called (the thread should end).
    bool SleepUntil(std::chrono::steady_clock::time_point time);
    bool StopRequested();

    // In the child of a fork, where the thread does not exist: a thread of
    // the child's own can be started.
    void ForgetAfterFork();

private:
    ForkSafe<std::mutex> mutex_;
    ForkSafe<std::condition_variable> wake_;
    bool started_ = false;
    bool stopping_ = false;
    // In a forked child it names a thread of the parent, which is neither
    // joined nor destroyed there: a fresh, empty one takes its place.
    ForkSafe<std::thread> thread_;
};

} // namespace pelmbaseutil

#endif

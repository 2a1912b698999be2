// The trace manager's one background thread for files: with batching on, it writes
// out lines that have waited 100 ms, so that a program that traces once and
// then falls quiet does not keep them in memory.
#ifndef PELMBASEUTIL_BATCHFLUSHER_H
#define PELMBASEUTIL_BATCHFLUSHER_H

#include "base/ForkSafe.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace pelmbaseutil
{

class BatchFlusher
{
public:
    // flushDue writes out what is due; it runs on the flusher's thread every
    // 100 ms.
    explicit BatchFlusher(std::function<void()> flushDue) : flushDue_(std::move(flushDue)) {}
    // Stops the thread and waits for it.
    ~BatchFlusher();
    BatchFlusher(const BatchFlusher &) = delete;
    BatchFlusher &operator=(const BatchFlusher &) = delete;

    // Starts the thread unless it runs; one atomic load when it does. When no
    // thread can be started, lines are still written by the writes that
    // follow, by flushes and at shut-down.
    void EnsureRunning();

    // In the child of a fork, where the thread does not exist: the next
    // EnsureRunning starts one of the child's own.
    void ForgetAfterFork();

private:
    void Run();

    const std::function<void()> flushDue_;
    std::atomic<bool> running_{false};
    ForkSafe<std::mutex> mutex_;
    ForkSafe<std::condition_variable> wake_;
    bool stopping_ = false;
    // In a forked child it names a thread of the parent, which is neither
    // joined nor destroyed there: a fresh, empty one takes its place.
    ForkSafe<std::thread> thread_;
};

} // namespace pelmbaseutil

#endif

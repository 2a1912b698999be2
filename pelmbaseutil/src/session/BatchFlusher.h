// The trace manager's one background thread for files: with batching on, it writes
// out lines that have waited 100 ms, so that a program that traces once and
// then falls quiet does not keep them in memory.
#ifndef PELMBASEUTIL_BATCHFLUSHER_H
#define PELMBASEUTIL_BATCHFLUSHER_H

#include "base/StoppableThread.h"

#include <atomic>
#include <functional>

namespace pelmbaseutil
{

class BatchFlusher
{
public:
    // flushDue writes out what is due; it runs on the flusher's thread every
    // 100 ms.
    explicit BatchFlusher(std::function<void()> flushDue) : flushDue_(std::move(flushDue)) {}
    // Stops the thread and waits for it (thread_).
    ~BatchFlusher() = default;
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
    StoppableThread thread_;
};

} // namespace pelmbaseutil

#endif

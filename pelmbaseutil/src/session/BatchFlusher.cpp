/*
 * Runs one background thread that calls flushDue_ every 100 ms until the destructor stops it. The
 * thread starts lazily, on the first EnsureRunning call, and running_ lets later calls return
 * without the mutex.
 */
#include "session/BatchFlusher.h"

#include <chrono>
#include <system_error>
#include <utility>

namespace pelmbaseutil
{

namespace
{
constexpr std::chrono::milliseconds kInterval{100};
} // namespace

BatchFlusher::~BatchFlusher()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_.Get());
        // Set under the mutex, so it cannot slip between Run's test and its sleep and lose the
        // wake-up.
        stopping_ = true;
    }
    wake_.Get().notify_all();
    if (thread_.Get().joinable())
    {
        thread_.Get().join();
    }
}

void BatchFlusher::EnsureRunning()
{
    if (running_.load(std::memory_order_acquire))
    {
        return;
    }
    const std::lock_guard<std::mutex> lock(mutex_.Get());
    // Tested again because two threads can both pass the unlocked check above.
    if (running_.load(std::memory_order_relaxed) || stopping_)
    {
        return;
    }
    try
    {
        thread_.Get() = std::thread([this] { Run(); });
        running_.store(true, std::memory_order_release);
    }
    catch (const std::system_error &)
    {
        // Tried again by the next buffered line.
    }
}

void BatchFlusher::ForgetAfterFork()
{
    thread_.ResetAfterFork();
    running_.store(false, std::memory_order_relaxed);
    stopping_ = false;
    mutex_.ResetAfterFork();
    wake_.ResetAfterFork();
}

void BatchFlusher::Run()
{
    std::unique_lock<std::mutex> lock(mutex_.Get());
    while (!wake_.Get().wait_for(lock, kInterval, [this] { return stopping_; }))
    {
        // Released during the flush, so a slow write does not block EnsureRunning.
        lock.unlock();
        flushDue_();
        lock.lock();
    }
}

} // namespace pelmbaseutil

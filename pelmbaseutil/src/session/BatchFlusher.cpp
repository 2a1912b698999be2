#include "session/BatchFlusher.h"

#include <chrono>
#include <utility>

namespace pelmbaseutil
{

namespace
{
constexpr std::chrono::milliseconds kInterval{100};
} // namespace

void BatchFlusher::EnsureRunning()
{
    if (running_.load(std::memory_order_acquire))
    {
        return;
    }
    if (thread_.Start([this] { Run(); }))
    {
        running_.store(true, std::memory_order_release);
    }
}

void BatchFlusher::ForgetAfterFork()
{
    thread_.ForgetAfterFork();
    running_.store(false, std::memory_order_relaxed);
}

void BatchFlusher::Run()
{
    while (thread_.SleepUntil(std::chrono::steady_clock::now() + kInterval))
    {
        flushDue_();
    }
}

} // namespace pelmbaseutil

#include "base/StoppableThread.h"

#include <system_error>
#include <utility>

namespace pelmbaseutil
{

bool StoppableThread::Start(std::function<void()> body)
{
    const std::lock_guard<std::mutex> lock(mutex_.Get());
    if (started_ || stopping_)
    {
        return started_ && !stopping_;
    }
    try
    {
        thread_.Get() = std::thread(std::move(body));
        started_ = true;
    }
    catch (const std::system_error &)
    {
        // Tried again by the next call.
    }
    return started_;
}

void StoppableThread::Stop()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_.Get());
        stopping_ = true;
    }
    wake_.Get().notify_all();
    if (thread_.Get().joinable())
    {
        thread_.Get().join();
    }
}

bool StoppableThread::SleepUntil(std::chrono::steady_clock::time_point time)
{
    std::unique_lock<std::mutex> lock(mutex_.Get());
    return !wake_.Get().wait_until(lock, time, [this] { return stopping_; });
}

bool StoppableThread::StopRequested()
{
    const std::lock_guard<std::mutex> lock(mutex_.Get());
    return stopping_;
}

void StoppableThread::ForgetAfterFork()
{
    thread_.ResetAfterFork();
    started_ = false;
    stopping_ = false;
    mutex_.ResetAfterFork();
    wake_.ResetAfterFork();
}

} // namespace pelmbaseutil

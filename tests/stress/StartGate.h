// Holds worker threads at a point until another thread opens the gate.
#ifndef NORV_TESTS_STARTGATE_H
#define NORV_TESTS_STARTGATE_H

#include <condition_variable>
#include <mutex>

namespace norv::testing
{

class StartGate
{
public:
    void Open()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        opened.notify_all();
    }

    void Wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        opened.wait(lock, [this] { return open; });
    }

private:
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
};

} // namespace norv::testing

#endif

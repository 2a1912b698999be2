/*
 * Runs each getaddrinfo call on a detached thread of its own while the caller waits on a condition
 * variable, so a slow resolver holds the caller no longer than its limit or stop time. The caller
 * and the thread share one Lookup, whose mutex guards the result. A caller that gives up parks the
 * Lookup in pending_, and the next call takes it up before it would start another thread.
 */
#include "destinations/syslog/SyslogResolver.h"

#include "destinations/syslog/SyslogConnection.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <pthread.h>

namespace pelmbaseutil
{

namespace
{

// How long a wait sleeps at most before it looks at the stop time again.
constexpr std::chrono::milliseconds kWaitSlice{50};
// What ps and top show for a lookup's thread (at most 15 bytes).
constexpr char kThreadName[] = "pelmbase-lookup";

} // namespace

// Shared by the lookup's thread and the Resolve calls that wait for it, so
// that whichever lets go last frees it.
struct SyslogResolver::Lookup
{
    // The request is filled in before the thread starts and only read afterwards, so it needs no
    // lock.
    std::string host;
    std::string port;
    int socketType = 0;

    std::mutex mutex;
    std::condition_variable done;
    // Guarded by mutex, as are the result fields below, which mean nothing until this is true.
    bool finished = false;
    int result = 0;
    int systemError = 0;
    AddressList addresses;
};

AddressList SyslogResolver::Resolve(const std::string &host, const std::string &port,
                                    int socketType, std::chrono::steady_clock::time_point limit,
                                    const SyslogStopTime &stop, std::string &error)
{
    // A pending lookup is taken up without comparing its request with the arguments, so one
    // resolver has to serve one host, port and socket type.
    std::shared_ptr<Lookup> lookup = std::move(pending_);
    if (lookup == nullptr)
    {
        lookup = std::make_shared<Lookup>();
        lookup->host = host;
        lookup->port = port;
        lookup->socketType = socketType;
        try
        {
            std::thread(
                [lookup]
                {
                    pthread_setname_np(pthread_self(), kThreadName);
                    addrinfo hints{};
                    hints.ai_family = AF_UNSPEC;
                    hints.ai_socktype = lookup->socketType;
                    hints.ai_flags = AI_NUMERICSERV;
                    addrinfo *found = nullptr;
                    const int result =
                        getaddrinfo(lookup->host.c_str(), lookup->port.c_str(), &hints, &found);
                    // Read before the lock is taken, since later calls may change errno.
                    const int systemError = errno;
                    const std::lock_guard<std::mutex> lock(lookup->mutex);
                    lookup->result = result;
                    lookup->systemError = systemError;
                    lookup->addresses.reset(found);
                    lookup->finished = true;
                    lookup->done.notify_all();
                })
                .detach();
        }
        catch (const std::system_error &failure)
        {
            error = std::string("cannot start a thread for the lookup: ") + failure.what();
            return nullptr;
        }
    }
    std::unique_lock<std::mutex> lock(lookup->mutex);
    for (;;)
    {
        // Looked at before the time, so a finished lookup is used even when the limit has passed.
        if (lookup->finished)
        {
            if (lookup->result == 0)
            {
                return std::move(lookup->addresses);
            }
            char buffer[256];
            error = lookup->result == EAI_SYSTEM
                        ? std::string(strerror_r(lookup->systemError, buffer, sizeof buffer))
                        : std::string(gai_strerror(lookup->result));
            return nullptr;
        }
        const SyslogClock::time_point now = SyslogClock::now();
        // Worked out anew each round: with 5 s left it sleeps 50 ms at most, with 10 ms left only
        // 10.
        const SyslogClock::time_point until = std::min(limit, stop.Get());
        if (now >= until)
        {
            break;
        }
        lookup->done.wait_for(lock, std::min<SyslogClock::duration>(until - now, kWaitSlice));
    }
    lock.unlock();
    error = "the name lookup took too long";
    pending_ = std::move(lookup);
    return nullptr;
}

} // namespace pelmbaseutil

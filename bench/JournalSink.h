// The journal's socket for the journal cases, of the benchmark's own: the
// process enters a mount namespace of its own whose /run is a tmpfs, binds a
// unix datagram socket at /run/systemd/journal/socket there, and a thread
// reads and discards what comes in, as a journal that keeps up would. Nothing
// of the machine's journal is touched.
#ifndef NORV_BENCH_JOURNALSINK_H
#define NORV_BENCH_JOURNALSINK_H

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace norv::bench
{

class JournalSink
{
public:
    // Only while the process has one thread (the namespace is the calling
    // thread's). Why() says why it could not, when it could not.
    JournalSink();
    ~JournalSink();
    JournalSink(const JournalSink &) = delete;
    JournalSink &operator=(const JournalSink &) = delete;

    const std::string &Why() const { return why; }
    std::uint64_t Received() const { return received.load(); }

private:
    void Drain();

    std::string why;
    int fd = -1;
    std::atomic<bool> stopping{false};
    std::atomic<std::uint64_t> received{0};
    std::thread reader;
};

} // namespace norv::bench

#endif

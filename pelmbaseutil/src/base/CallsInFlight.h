// Which calls into the manager are in flight, for a writer that must free
// what it replaced while calls read it without a lock, and without making
// those calls pay anything: the session gate (manager/SessionGate.h) counts
// every call already, in a counter of its thread's own.
//
// How a writer uses it: it unpublishes the old object (a seq_cst store),
// then takes Busy(). Each later look ANDs Busy() in; once no bit is left,
// every counter has been seen idle since the store, so every call that
// could have read the old object has left, and it can be freed. A call that
// stays in flight (blocked on its destination) keeps it, as it should.
#ifndef PELMBASEUTIL_CALLSINFLIGHT_H
#define PELMBASEUTIL_CALLSINFLIGHT_H

#include <bitset>
#include <cstddef>

namespace pelmbaseutil
{

class CallsInFlight
{
public:
    static constexpr std::size_t kCounters = 128;
    using Counters = std::bitset<kCounters>;

    // The counters that show a call in flight now, each read seq_cst: a call
    // counts itself (seq_cst) before it reads what a writer publishes, and
    // reads that seq_cst too.
    virtual Counters Busy() const = 0;

protected:
    ~CallsInFlight() = default;
};

} // namespace pelmbaseutil

#endif

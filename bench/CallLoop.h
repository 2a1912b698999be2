// The timed loop shared by the single-thread cases.
#ifndef NORV_BENCH_CALLLOOP_H
#define NORV_BENCH_CALLLOOP_H

#include "AllocationCounter.h"

#include <benchmark/benchmark.h>

namespace norv::bench
{

// Times call() and reports its heap allocations per call as the counter
// "allocs". One untimed call first opens what a first call opens (a file
// module's file, thread-local state), so that only the steady state counts.
template <typename Call>
void TimeCalls(benchmark::State &state, Call &&call)
{
    call();
    const std::uint64_t before = AllocationsOnThisThread();
    for (auto _ : state)
    {
        call();
    }
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(AllocationsOnThisThread() - before),
                           benchmark::Counter::kAvgIterations);
}

} // namespace norv::bench

#endif

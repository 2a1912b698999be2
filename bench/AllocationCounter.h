// Counts the heap allocations made on the calling thread, through a replaced
// global operator new, so that a benchmark can report allocations per call.
#ifndef NORV_BENCH_ALLOCATIONCOUNTER_H
#define NORV_BENCH_ALLOCATIONCOUNTER_H

#include <cstdint>

namespace norv::bench
{

// Allocations through operator new on this thread since it started. The count
// is per thread, so counting adds no shared write to threaded benchmarks.
std::uint64_t AllocationsOnThisThread();

} // namespace norv::bench

#endif

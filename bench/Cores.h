// How many cores this process may run on.
#ifndef NORV_BENCH_CORES_H
#define NORV_BENCH_CORES_H

namespace norv::bench
{

// The cores of this process's affinity mask (what nproc counts), at least 1.
int UsableCores();

} // namespace norv::bench

#endif

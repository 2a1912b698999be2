// How many cores this process may run on.
#ifndef NORV_BENCH_CORES_H
#define NORV_BENCH_CORES_H

namespace norvbench
{

// The cores of this process's affinity mask (what nproc counts), at least 1.
int UsableCores();

} // namespace norvbench

#endif

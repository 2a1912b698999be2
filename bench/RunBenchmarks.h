// What every benchmark binary's main does: runs the cases the command line
// selects and leaves nothing behind.
#ifndef NORV_BENCH_RUNBENCHMARKS_H
#define NORV_BENCH_RUNBENCHMARKS_H

namespace norv::bench
{

// Runs the selected cases, then shuts the manager down and removes the
// scratch folder of file modules; main's exit status.
int RunBenchmarksAndCleanUp(int argc, char **argv);

} // namespace norv::bench

#endif

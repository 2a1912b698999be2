// The state of the process-wide trace manager that each benchmark needs, set
// by the benchmark's Setup callback before every run.
#ifndef NORV_BENCH_BENCHMANAGER_H
#define NORV_BENCH_BENCHMANAGER_H

#include <benchmark/benchmark.h>

#include <string>

namespace norv::bench
{

// A folder of this process for the file modules and the peers' log files,
// made on first use and removed by RemoveScratchFolder.
const std::string &ScratchFolder();
void RemoveScratchFolder();

// Initialises the manager with its discard destination and file modules in
// the scratch folder, unless it is initialised already.
void StartManager();
void StopManager();

// Setup callbacks. ManagerRunning also empties the files of earlier runs, so
// that the file cases never write to a large file.
void ManagerRunning(const benchmark::State &state);
void ManagerStopped(const benchmark::State &state);

} // namespace norv::bench

#endif

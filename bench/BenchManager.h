// The state of the process-wide trace manager that each benchmark needs, set
// by the benchmark's Setup callback before every run.
#ifndef NORV_BENCH_BENCHMANAGER_H
#define NORV_BENCH_BENCHMANAGER_H

#include <pelmbaseutil/DebugMgrOptions.h>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

namespace norv::bench
{

// A folder of this process for the file modules and the peers' log files,
// made on first use and removed by RemoveScratchFolder.
const std::string &ScratchFolder();
void RemoveScratchFolder();

// The batch size of file modules in the batched file cases.
constexpr std::size_t BatchBytes = 64 * 1024;

// Initialises the manager with its discard destination and file modules in
// the scratch folder, each line written on its own (batchBytes 0) or gathered
// in batches of batchBytes, unless it runs so already; one running with the
// other batch size or buffer kind is shut down first.
void StartManager(std::size_t batchBytes = 0,
                  pelmbaseutil::BatchBufferKind buffer = pelmbaseutil::BatchBufferKind::Mapped);
void StopManager();

// Setup callbacks. ManagerRunning and ManagerBatching also empty the files of
// earlier runs, so that the file cases never write to a large file.
void ManagerRunning(const benchmark::State &state);
void ManagerBatching(const benchmark::State &state);
// As ManagerBatching, with the batches in memory.
void ManagerBatchingInMemory(const benchmark::State &state);
void ManagerStopped(const benchmark::State &state);

} // namespace norv::bench

#endif

/*
 * Runs the selected benchmarks and then cleans up; an unrecognized argument returns 1 before any
 * case runs.
 */
#include "RunBenchmarks.h"

#include "BenchManager.h"
#include "Cores.h"

#include <benchmark/benchmark.h>

#include <string>

namespace norv::bench
{

int RunBenchmarksAndCleanUp(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 1;
    }
    benchmark::AddCustomContext("usable_cores", std::to_string(UsableCores()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Stopped before the folder goes, since the manager may have files there.
    StopManager();
    RemoveScratchFolder();
    return 0;
}

} // namespace norv::bench

// Runs the cases and leaves nothing behind: the manager is shut down and the
// scratch folder of file modules removed.
#include "BenchManager.h"
#include "Cores.h"

#include <benchmark/benchmark.h>

#include <string>

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 1;
    }
    benchmark::AddCustomContext("usable_cores", std::to_string(norv::bench::UsableCores()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    norv::bench::StopManager();
    norv::bench::RemoveScratchFolder();
    return 0;
}

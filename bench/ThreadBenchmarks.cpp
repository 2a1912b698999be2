// Info from 1, 2, 4 and 8 threads at once (never more than the cores this
// process may use), to the discard destination: a kit per thread, and one kit
// shared by all. items_per_second is the throughput of all threads together.
#include "BenchKits.h"
#include "BenchManager.h"
#include "Cores.h"

#include <benchmark/benchmark.h>

namespace norv::bench
{
namespace
{

void UpToUsableCores(benchmark::internal::Benchmark *benchmark)
{
    for (const int threads : {1, 2, 4, 8})
    {
        if (threads <= UsableCores())
        {
            benchmark->Threads(threads);
        }
    }
    benchmark->UseRealTime()->Setup(ManagerRunning);
}

void SendFrom(benchmark::State &state, norv::CDebugKit &kit)
{
    for (auto _ : state)
    {
        kit.Info(Message, NoFileModule);
    }
    state.SetItemsProcessed(state.iterations());
}

void ThreadsKitPerThread(benchmark::State &state)
{
    SendFrom(state, ThreadKit(state.thread_index()));
}
BENCHMARK(ThreadsKitPerThread)->Apply(UpToUsableCores);

void ThreadsSharedKit(benchmark::State &state)
{
    SendFrom(state, SharedKit());
}
BENCHMARK(ThreadsSharedKit)->Apply(UpToUsableCores);

} // namespace
} // namespace norv::bench

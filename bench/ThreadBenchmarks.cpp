// Info from 1, 2, 4 and 8 threads at once (never more than the cores this
// process may use), to the discard destination: a kit per thread, one kit
// shared by all at each placement in memory that its class allows, and one
// spdlog logger shared by all (its locking null sink) at each placement of
// its sink that malloc allows. items_per_second is the throughput of all
// threads together.
#include "BenchKits.h"
#include "BenchManager.h"
#include "Cores.h"
#include "PeerLoggers.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>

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

std::size_t OffsetOf(const benchmark::State &state)
{
    return static_cast<std::size_t>(state.range(0));
}

// Makes the shared kit before the threads start.
void SharedKitMade(const benchmark::State &state)
{
    ManagerRunning(state);
    SharedKitAt(OffsetOf(state));
}

// Argument: the kit's offset from a cache line's start.
void ThreadsSharedKit(benchmark::State &state)
{
    SendFrom(state, SharedKitAt(OffsetOf(state)));
}
BENCHMARK(ThreadsSharedKit)
    ->ArgName("offset")
    ->DenseRange(0, CacheLineBytes - 1, PlacementStep)
    ->Apply(UpToUsableCores)
    ->Setup(SharedKitMade);

// The shared spdlog logger whose sink lies at offset bytes past a cache line's
// start; made on first use.
spdlog::logger &SharedPeerAt(std::size_t offset)
{
    static std::unique_ptr<spdlog::logger> loggers[CacheLineBytes / HeapAlignment];
    std::unique_ptr<spdlog::logger> &logger = loggers[offset / HeapAlignment];
    if (logger == nullptr)
    {
        logger = std::make_unique<spdlog::logger>(PlacedPeerLogger(offset));
    }
    return *logger;
}

// Makes the shared logger before the threads start.
void SharedPeerMade(const benchmark::State &state)
{
    ManagerRunning(state);
    SharedPeerAt(OffsetOf(state));
}

// Argument: the offset of the logger's sink from a cache line's start.
void ThreadsSharedPeer(benchmark::State &state)
{
    spdlog::logger &logger = SharedPeerAt(OffsetOf(state));
    for (auto _ : state)
    {
        logger.info(Message);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ThreadsSharedPeer)
    ->ArgName("offset")
    ->DenseRange(0, CacheLineBytes - 1, HeapAlignment)
    ->Apply(UpToUsableCores)
    ->Setup(SharedPeerMade);

} // namespace
} // namespace norv::bench

// The kit while the manager is not initialised: the cost of holding one
// message back, and of the dispatch that replays a full queue of 1000.
#include "BenchKits.h"
#include "BenchManager.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace norv::bench
{
namespace
{

// A kit made while the manager is down holds its "has not inited" message,
// so 999 more fill its queue.
constexpr int AppendsToFill = 999;

void HoldBackAppend(benchmark::State &state)
{
    while (state.KeepRunningBatch(AppendsToFill))
    {
        state.PauseTiming();
        auto kit = std::make_unique<norv::CDebugKit>("hld", "app", std::string());
        state.ResumeTiming();
        for (int i = 0; i < AppendsToFill; ++i)
        {
            kit->Info(Message, NoFileModule);
        }
        state.PauseTiming();
        kit.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(HoldBackAppend)->Setup(ManagerStopped);

// One iteration: the dispatch that delivers 1000 held records and then its
// own message, to the discard destination.
void HoldBackReplay(benchmark::State &state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        StopManager();
        auto kit = std::make_unique<norv::CDebugKit>("hld", "rpl", std::string());
        for (int i = 0; i < AppendsToFill; ++i)
        {
            kit->Info(Message, NoFileModule);
        }
        StartManager();
        state.ResumeTiming();
        kit->Info(Message, NoFileModule);
        state.PauseTiming();
        kit.reset();
        state.ResumeTiming();
    }
    state.counters["records"] = 1000;
}
BENCHMARK(HoldBackReplay)->Setup(ManagerRunning);

} // namespace
} // namespace norv::bench

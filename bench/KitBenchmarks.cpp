// The kit through each entry point, the manager running with its discard
// destination and the sub-module registered by the kit itself: for a traceName
// of 7 and of 20 characters, with and without a default file module (which
// sends every trace to that file module's file, one write(2) per line), and
// into a file module whose lines are batched.
#include "BenchKits.h"
#include "BenchManager.h"
#include "CallLoop.h"

#include <benchmark/benchmark.h>

namespace norv::bench
{
namespace
{

struct SendInfo
{
    void operator()(norv::CDebugKit &kit) const { kit.Info(Message, NoFileModule); }
};

struct SendRunLogString
{
    void operator()(norv::CDebugKit &kit) const { kit.RunLog(Message, 3, NoFileModule); }
};

struct SendRunLogPrintf
{
    void operator()(norv::CDebugKit &kit) const
    {
        kit.RunLog(3, "value %d %s", FormatNumber, FormatText);
    }
};

struct SendWriteLog
{
    void operator()(norv::CDebugKit &kit) const
    {
        kit.WriteLog(norv::DirLogDefault, Message, 3, SourceFile, SourceLine, ErrorCode,
                     NoFileModule);
    }
};

// Arguments: the traceName length, and 1 for a kit with a default file module.
template <typename Send>
void KitCall(benchmark::State &state, Send send)
{
    norv::CDebugKit &kit = RegisteredKit(state.range(0), state.range(1) != 0);
    TimeCalls(state, [&] { send(kit); });
}

void NamesAndFileModules(benchmark::internal::Benchmark *benchmark)
{
    benchmark->ArgNames({"name", "file"})->ArgsProduct({{7, 20}, {0, 1}});
    benchmark->Setup(ManagerRunning);
}

BENCHMARK_CAPTURE(KitCall, Info, SendInfo{})->Apply(NamesAndFileModules);
BENCHMARK_CAPTURE(KitCall, RunLogString, SendRunLogString{})->Apply(NamesAndFileModules);
BENCHMARK_CAPTURE(KitCall, RunLogPrintf, SendRunLogPrintf{})->Apply(NamesAndFileModules);
BENCHMARK_CAPTURE(KitCall, WriteLog, SendWriteLog{})->Apply(NamesAndFileModules);

// Info into the default file module with the manager batching its lines
// (BatchBytes) in mapped buffers, against spdlog's file sink without
// flushing, and against batches in memory.
void KitBatchedFile(benchmark::State &state)
{
    norv::CDebugKit &kit = RegisteredKit(7, true);
    TimeCalls(state, [&] { SendInfo{}(kit); });
}
BENCHMARK(KitBatchedFile)->Setup(ManagerBatching);
BENCHMARK(KitBatchedFile)->Name("KitBatchedFileInMemory")->Setup(ManagerBatchingInMemory);

} // namespace
} // namespace norv::bench

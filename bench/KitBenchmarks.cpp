// The kit through each entry point, the manager running with its discard
// destination and the sub-module registered by the kit itself: for a traceName
// of 7 and of 20 characters, with and without a default file module (which
// sends every trace to that file module's file).
#include "BenchKits.h"
#include "BenchManager.h"
#include "CallLoop.h"

#include <benchmark/benchmark.h>

namespace norvbench
{
namespace
{

struct SendInfo
{
    void operator()(norv::CDebugKit &kit) const { kit.Info(kMessage, kNoFileModule); }
};

struct SendRunLogString
{
    void operator()(norv::CDebugKit &kit) const { kit.RunLog(kMessage, 3, kNoFileModule); }
};

struct SendRunLogPrintf
{
    void operator()(norv::CDebugKit &kit) const
    {
        kit.RunLog(3, "value %d %s", kFormatNumber, kFormatText);
    }
};

struct SendWriteLog
{
    void operator()(norv::CDebugKit &kit) const
    {
        kit.WriteLog(norv::DirLogDefault, kMessage, 3, kSourceFile, kSourceLine, kErrorCode,
                     kNoFileModule);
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

} // namespace
} // namespace norvbench

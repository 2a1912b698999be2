// What the next start pays for a process that died with a full 64 KiB batch
// in its mapped buffer: InitDebugMgr with the buffer to recover. Each
// iteration forks a process that fills the buffer and is killed, outside the
// clock.
#include "BenchManager.h"

#include "debugmgr/PelmDebugMgr.h"

#include <pelmbaseutil/DebugMgrControl.h>

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace norv::bench
{
namespace
{

pelmbaseutil::DebugMgrOptions RecoveryOptions()
{
    pelmbaseutil::DebugMgrOptions options;
    options.destination = pelmbaseutil::TraceDestination::Discard;
    options.file.folder = ScratchFolder();
    options.file.batchBytes = BatchBytes;
    return options;
}

// A child that fills a buffer to just under BatchBytes and dies by SIGKILL.
void LeaveAFullBuffer()
{
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        if (pelmbaseutil::InitDebugMgr(RecoveryOptions()))
        {
            const std::string text(100, 'x');
            // About 150 bytes a line.
            for (std::size_t bytes = 0; bytes + 300 < BatchBytes; bytes += 150)
            {
                PelmDebugMgr::Instance()->AppTrace("Sender", PELM_LOG_INFO, text.c_str(), nullptr,
                                                   false, false, "recovered");
            }
        }
        std::raise(SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
}

void RecoverFullBuffer(benchmark::State &state)
{
    StopManager();
    for (auto _ : state)
    {
        state.PauseTiming();
        LeaveAFullBuffer();
        state.ResumeTiming();
        pelmbaseutil::InitDebugMgr(RecoveryOptions());
        state.PauseTiming();
        pelmbaseutil::ShutdownDebugMgr();
        state.ResumeTiming();
    }
}
BENCHMARK(RecoverFullBuffer)->Name("BatchRecovery/Full64KiB")->Iterations(200)->UseRealTime();

// The same start with nothing to recover.
void StartWithoutBuffers(benchmark::State &state)
{
    StopManager();
    for (auto _ : state)
    {
        pelmbaseutil::InitDebugMgr(RecoveryOptions());
        state.PauseTiming();
        pelmbaseutil::ShutdownDebugMgr();
        state.ResumeTiming();
    }
}
BENCHMARK(StartWithoutBuffers)->Name("BatchRecovery/Nothing")->Iterations(200)->UseRealTime();

} // namespace
} // namespace norv::bench

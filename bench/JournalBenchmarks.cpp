// The caller's cost of a trace to the journal destination, which sends each
// trace itself (one sendmsg with MSG_DONTWAIT), against a trace to a file
// with batchBytes 64 KiB. The journal's socket is the benchmark's own
// (JournalSink.h), read by a thread that keeps up; the traces its queue
// turned away (net.unix.max_dgram_qlen) are counted as "lost". A binary of its
// own, since the namespace must be entered while the process has one thread.
#include "BenchManager.h"
#include "JournalSink.h"
#include "RunBenchmarks.h"

#include "debugmgr/PelmDebugMgr.h"
#include "pelmbaseutil/DebugMgrControl.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace norv::bench
{
namespace
{

constexpr int TracesPerRun = 200000;

std::unique_ptr<JournalSink> sink;

// Why the last set-up could not start the manager; empty when it did.
std::string setupFailure;

void StartWith(const pelmbaseutil::DebugMgrOptions &options)
{
    StopManager();
    setupFailure = pelmbaseutil::InitDebugMgr(options) ? "" : "the trace manager did not start";
}

void JournalRunning(const benchmark::State & /*state*/)
{
    if (!sink->Why().empty())
    {
        setupFailure = "no journal socket of the benchmark's own: " + sink->Why();
        return;
    }
    pelmbaseutil::DebugMgrOptions options;
    options.destination = pelmbaseutil::TraceDestination::Journal;
    options.file.folder = ScratchFolder();
    StartWith(options);
}

void BatchedFileRunning(const benchmark::State & /*state*/)
{
    pelmbaseutil::DebugMgrOptions options;
    options.destination = pelmbaseutil::TraceDestination::File;
    options.destinationFile = ScratchFolder() + "/batched.log";
    options.file.folder = ScratchFolder();
    options.file.batchBytes = BatchBytes;
    StartWith(options);
    std::filesystem::resize_file(options.destinationFile, 0);
}

void ManagerDown(const benchmark::State & /*state*/)
{
    StopManager();
}

std::uint64_t JournalLost()
{
    for (const pelmbaseutil::DestinationStats &stats :
         pelmbaseutil::GetDebugMgrStats().destinations)
    {
        if (stats.destination == "journal")
        {
            return stats.linesLost;
        }
    }
    return 0;
}

template <bool ToJournal>
void JournalTrace(benchmark::State &state)
{
    if (!setupFailure.empty())
    {
        state.SkipWithError(setupFailure.c_str());
        return;
    }
    const std::string sender = "Billing Invoices";
    const char *const text = "invoice 4711 priced at 12.50 EUR";
    for (auto _ : state)
    {
        PelmDebugMgr::Instance()->Trace(sender, PELM_LOG_INFO, text, nullptr, false, true);
    }
    if (ToJournal)
    {
        state.counters["lost"] = static_cast<double>(JournalLost());
    }
}

BENCHMARK_TEMPLATE(JournalTrace, true)
    ->Name("JournalTrace/Journal")
    ->Iterations(TracesPerRun)
    ->Setup(JournalRunning)
    ->Teardown(ManagerDown);
BENCHMARK_TEMPLATE(JournalTrace, false)
    ->Name("JournalTrace/BatchedFile")
    ->Iterations(TracesPerRun)
    ->Setup(BatchedFileRunning)
    ->Teardown(ManagerDown);

} // namespace
} // namespace norv::bench

int main(int argc, char **argv)
{
    // First, while this is the process's one thread.
    norv::bench::sink = std::make_unique<norv::bench::JournalSink>();
    const int status = norv::bench::RunBenchmarksAndCleanUp(argc, argv);
    norv::bench::sink.reset();
    return status;
}

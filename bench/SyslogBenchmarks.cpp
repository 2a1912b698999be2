// The caller's cost of a trace to the syslog destination, which a thread of
// the manager sends to a real rsyslogd over TCP, against a trace to a file
// with batchBytes 64 KiB; and the same trace to the collector over TLS, and
// over RELP (where a trace counts as sent once rsyslogd acknowledged it),
// against the one over TCP. Every 2000 traces the clock stops until the syslog
// queue is empty again, so that every timed trace finds room in the queue (a
// full queue turns traces away, which costs less) while the sending thread
// works, as it does in a service that traces steadily. The file case stops
// its clock as often, so that both carry the same pauses. A third case traces
// below the file's level with recentLines set: the caller's cost of a line
// kept back as a recent line, against the same batched trace. A fourth makes
// the batched trace inside a scope of three context fields, which its line
// carries.
#include "BenchManager.h"
#include "SyslogCollector.h"

#include "debugmgr/PelmDebugMgr.h"
#include "pelmbaseutil/DebugMgrControl.h"
#include "pelmbaseutil/TraceFields.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

namespace norv::bench
{
namespace
{

constexpr int TracesBetweenPauses = 2000;
constexpr int TracesPerRun = 200000;

// Why the last set-up could not start the manager; empty when it did.
std::string setupFailure;

void StartWith(const pelmbaseutil::DebugMgrOptions &options)
{
    StopManager();
    setupFailure = pelmbaseutil::InitDebugMgr(options) ? "" : "the trace manager did not start";
}

enum class Transport
{
    Tcp,
    Tls,
    Relp
};

template <Transport Over>
void SyslogRunning(const benchmark::State & /*state*/)
{
    try
    {
        // The collector's file starts empty for each run, so it stays small.
        EmptyCollectedFile();
        pelmbaseutil::DebugMgrOptions options;
        options.destination = pelmbaseutil::TraceDestination::Syslog;
        options.syslog.target = Over == Transport::Tls    ? SyslogCollector().TlsTarget()
                                : Over == Transport::Relp ? SyslogCollector().RelpTarget()
                                                          : SyslogCollector().TcpTarget();
        options.syslog.tlsCaFile = Over == Transport::Tls ? CollectorCaFile() : "";
        options.file.folder = ScratchFolder();
        StartWith(options);
    }
    catch (const std::exception &error)
    {
        setupFailure = error.what();
    }
}

pelmbaseutil::DebugMgrOptions BatchedFileOptions()
{
    pelmbaseutil::DebugMgrOptions options;
    options.destination = pelmbaseutil::TraceDestination::File;
    options.destinationFile = ScratchFolder() + "/batched.log";
    options.file.folder = ScratchFolder();
    options.file.batchBytes = 64 * 1024;
    return options;
}

void StartWithEmptyFile(const pelmbaseutil::DebugMgrOptions &options)
{
    StartWith(options);
    std::filesystem::resize_file(options.destinationFile, 0);
}

void BatchedFileRunning(const benchmark::State & /*state*/)
{
    StartWithEmptyFile(BatchedFileOptions());
}

// Every info trace is kept back, in a ring of 1000 lines.
void RecentLineRunning(const benchmark::State & /*state*/)
{
    pelmbaseutil::DebugMgrOptions options = BatchedFileOptions();
    options.levels.minimum = PELM_LOG_WARNING;
    options.line.recentLines = 1000;
    StartWithEmptyFile(options);
}

void ManagerDown(const benchmark::State & /*state*/)
{
    StopManager();
}

// Waits until the syslog destination has sent or lost every trace so far.
void WaitUntilSent(std::uint64_t traced)
{
    for (;;)
    {
        const SyslogCounts counts = CurrentSyslogCounts();
        if (counts.sent + counts.lost >= traced)
        {
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

template <bool ToSyslog>
void ManagerTrace(benchmark::State &state)
{
    if (!setupFailure.empty())
    {
        state.SkipWithError(setupFailure.c_str());
        return;
    }
    const std::string sender = "Billing Invoices";
    const char *const text = "invoice 4711 priced at 12.50 EUR";
    const auto trace = [&sender, text]
    { PelmDebugMgr::Instance()->Trace(sender, PELM_LOG_INFO, text, nullptr, false, true); };
    // Untimed: opens what the first trace opens (the connection, the file).
    trace();
    std::uint64_t traced = 1;
    if (ToSyslog)
    {
        WaitUntilSent(traced);
    }
    int sincePause = 0;
    for (auto _ : state)
    {
        trace();
        ++traced;
        if (++sincePause == TracesBetweenPauses)
        {
            sincePause = 0;
            state.PauseTiming();
            if (ToSyslog)
            {
                WaitUntilSent(traced);
            }
            state.ResumeTiming();
        }
    }
    if (ToSyslog)
    {
        state.counters["lost"] = static_cast<double>(CurrentSyslogCounts().lost);
    }
}

void ManagerTraceWithThreeFields(benchmark::State &state)
{
    const pelmbaseutil::ScopedTraceFields fields(
        {{"request_id", "4711"}, {"user", "alice"}, {"step", "price"}});
    ManagerTrace<false>(state);
}

BENCHMARK_TEMPLATE(ManagerTrace, true)
    ->Name("ManagerTrace/Syslog")
    ->Iterations(TracesPerRun)
    ->Setup(SyslogRunning<Transport::Tcp>)
    ->Teardown(ManagerDown);
BENCHMARK_TEMPLATE(ManagerTrace, true)
    ->Name("ManagerTrace/SyslogTls")
    ->Iterations(TracesPerRun)
    ->Setup(SyslogRunning<Transport::Tls>)
    ->Teardown(ManagerDown);
BENCHMARK_TEMPLATE(ManagerTrace, true)
    ->Name("ManagerTrace/SyslogRelp")
    ->Iterations(TracesPerRun)
    ->Setup(SyslogRunning<Transport::Relp>)
    ->Teardown(ManagerDown);
BENCHMARK_TEMPLATE(ManagerTrace, false)
    ->Name("ManagerTrace/BatchedFile")
    ->Iterations(TracesPerRun)
    ->Setup(BatchedFileRunning)
    ->Teardown(ManagerDown);
BENCHMARK_TEMPLATE(ManagerTrace, false)
    ->Name("ManagerTrace/RecentLine")
    ->Iterations(TracesPerRun)
    ->Setup(RecentLineRunning)
    ->Teardown(ManagerDown);
BENCHMARK(ManagerTraceWithThreeFields)
    ->Name("ManagerTrace/ThreeFields")
    ->Iterations(TracesPerRun)
    ->Setup(BatchedFileRunning)
    ->Teardown(ManagerDown);

} // namespace
} // namespace norv::bench

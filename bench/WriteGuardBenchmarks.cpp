// What the manager's guards cost a write.
//
// PipeWrite: one trace line written to a pipe with the manager's WriteAll,
// guarded as standard output or standard error is when it is a pipe (SIGPIPE
// blocked around the write) and unguarded as a regular file is written: the
// same bytes to the same pipe, so that the difference is the guard alone. The
// pipe holds 1 MiB and the clock stops to empty it every 4096 lines, so that
// no write waits for a reader.
//
// FileTrace: a trace to the default destination's file, one write(2) a line,
// without and with maxFileBytes (so large that it never renames): the lock
// of the file and the look at its name that every write takes then.
#include "BenchManager.h"

#include "base/WriteAll.h"
#include "debugmgr/PelmDebugMgr.h"
#include "pelmbaseutil/DebugMgrControl.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace norv::bench
{
namespace
{

using pelmbaseutil::BrokenPipeRisk;

constexpr std::string_view Line =
    "2026-12-25 17:40:00.123 [info] [Billing Invoices] invoice 4711 priced at 12.50 EUR\n";
constexpr int LinesBetweenDrains = 4096;
constexpr int PipeBytes = 1024 * 1024;

class DrainedPipe
{
public:
    DrainedPipe()
    {
        ok = ::pipe2(ends, O_CLOEXEC) == 0 && ::fcntl(ends[1], F_SETPIPE_SZ, PipeBytes) >= 0 &&
             ::fcntl(ends[0], F_SETFL, O_NONBLOCK) == 0;
    }
    ~DrainedPipe()
    {
        ::close(ends[0]);
        ::close(ends[1]);
    }
    DrainedPipe(const DrainedPipe &) = delete;
    DrainedPipe &operator=(const DrainedPipe &) = delete;

    bool Ok() const { return ok; }
    int WriteEnd() const { return ends[1]; }

    void Drain() const
    {
        char chunk[65536];
        while (::read(ends[0], chunk, sizeof chunk) > 0)
        {
        }
    }

private:
    int ends[2] = {-1, -1};
    bool ok = false;
};

template <BrokenPipeRisk Risk>
void PipeWrite(benchmark::State &state)
{
    const DrainedPipe pipe;
    if (!pipe.Ok())
    {
        state.SkipWithError("cannot make a pipe of 1 MiB");
        return;
    }
    int error = 0;
    int sinceDrain = 0;
    for (auto _ : state)
    {
        pelmbaseutil::WriteAll(pipe.WriteEnd(), Line.data(), Line.size(), error, Risk);
        if (++sinceDrain == LinesBetweenDrains)
        {
            sinceDrain = 0;
            state.PauseTiming();
            pipe.Drain();
            state.ResumeTiming();
        }
    }
    if (error != 0)
    {
        state.SkipWithError("a write failed");
    }
}

BENCHMARK_TEMPLATE(PipeWrite, BrokenPipeRisk::Pipe)->Name("PipeWrite/Guarded");
BENCHMARK_TEMPLATE(PipeWrite, BrokenPipeRisk::None)->Name("PipeWrite/Unguarded");

// Arguments: maxFileBytes.
void FileTraceRunning(const benchmark::State &state)
{
    StopManager();
    pelmbaseutil::DebugMgrOptions options;
    options.destination = pelmbaseutil::TraceDestination::File;
    options.destinationFile = ScratchFolder() + "/sized.log";
    options.file.folder = ScratchFolder();
    options.file.maxFileBytes = static_cast<std::uint64_t>(state.range(0));
    if (pelmbaseutil::InitDebugMgr(options))
    {
        std::filesystem::resize_file(options.destinationFile, 0);
    }
}

void FileTrace(benchmark::State &state)
{
    if (!PelmDebugMgr::Instance()->IsInit())
    {
        state.SkipWithError("the trace manager did not start");
        return;
    }
    const std::string sender = "Billing Invoices";
    const char *const text = "invoice 4711 priced at 12.50 EUR";
    for (auto _ : state)
    {
        PelmDebugMgr::Instance()->Trace(sender, PELM_LOG_INFO, text, nullptr, false, true);
    }
}

BENCHMARK(FileTrace)
    ->ArgName("maxFileBytes")
    ->Arg(0)
    ->Arg(std::int64_t{1} << 40)
    ->Setup(FileTraceRunning)
    ->Teardown([](const benchmark::State &) { StopManager(); });

} // namespace
} // namespace norv::bench

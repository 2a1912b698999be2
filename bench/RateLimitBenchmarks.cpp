// What a rate limit costs a trace that it lets through: the manager's Trace
// to a file with batchBytes 64 KiB from a sender under its limit (a burst no
// run reaches), against the same trace while no limit is set, and from a
// sender without a limit while another sender has one.
#include "BenchManager.h"
#include "CallLoop.h"

#include "debugmgr/PelmDebugMgr.h"
#include "pelmbaseutil/DebugMgrControl.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace norv::bench
{
namespace
{

// Fewer than the burst, so that every timed trace passes.
constexpr int TracesPerRun = 200000;
constexpr std::uint64_t Burst = 1000000;

const std::string Sender = "Billing Invoices";

enum class Limits
{
    None,
    OtherSender,
    ThisSender
};

// A fresh session, so that each run starts its sender's count anew, and an
// empty file.
template <Limits kLimits>
void LimitsSet(const benchmark::State & /*state*/)
{
    StopManager();
    pelmbaseutil::DebugMgrOptions options;
    options.destination = pelmbaseutil::TraceDestination::File;
    options.destinationFile = ScratchFolder() + "/rate-limited.log";
    options.file.folder = ScratchFolder();
    options.file.batchBytes = BatchBytes;
    if (kLimits != Limits::None)
    {
        const char *pattern = kLimits == Limits::ThisSender ? "Billing_*" : "Shipping_*";
        options.rateLimit = {{pattern, Burst, std::chrono::hours(24)}};
    }
    if (!pelmbaseutil::InitDebugMgr(options))
    {
        throw std::runtime_error("the trace manager did not start");
    }
    std::filesystem::resize_file(options.destinationFile, 0);
}

void RateLimitTrace(benchmark::State &state)
{
    TimeCalls(state,
              []
              {
                  PelmDebugMgr::Instance()->Trace(Sender, PELM_LOG_INFO,
                                                  "invoice 4711 priced at 12.50 EUR", nullptr,
                                                  false, false);
              });
}

BENCHMARK(RateLimitTrace)
    ->Name("RateLimitTrace/none")
    ->Iterations(TracesPerRun)
    ->Setup(LimitsSet<Limits::None>)
    ->Teardown(ManagerStopped);
BENCHMARK(RateLimitTrace)
    ->Name("RateLimitTrace/otherSender")
    ->Iterations(TracesPerRun)
    ->Setup(LimitsSet<Limits::OtherSender>)
    ->Teardown(ManagerStopped);
BENCHMARK(RateLimitTrace)
    ->Name("RateLimitTrace/thisSender")
    ->Iterations(TracesPerRun)
    ->Setup(LimitsSet<Limits::ThisSender>)
    ->Teardown(ManagerStopped);

} // namespace
} // namespace norv::bench

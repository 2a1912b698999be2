// How many trace lines per second reach a real rsyslogd over TCP, and over
// TLS and over RELP, on this machine, beside the CPU time that rsyslogd itself spends on them: one
// thread traces as fast as the syslog queue takes lines (it waits while the queue is nearly full,
// so that none is dropped), and the clock runs from the first trace until rsyslogd has written the
// last line.
#include "SyslogCollector.h"

#include "debugmgr/PelmDebugMgr.h"
#include "pelmbaseutil/DebugMgrControl.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>

namespace
{

constexpr std::uint64_t Lines = 300000;
constexpr std::uint64_t QueueLines = 10000;
// How many lines may be in the queue before the tracing thread waits.
constexpr std::uint64_t InFlight = QueueLines - 2000;

// One run to target; prints its two lines and says whether every line
// arrived.
bool Measure(const char *transport, const std::string &target, const std::string &caFile)
{
    using norv::bench::CurrentSyslogCounts;
    norv::bench::EmptyCollectedFile();
    pelmbaseutil::DebugMgrOptions options;
    options.destination = pelmbaseutil::TraceDestination::Syslog;
    options.syslog.target = target;
    options.syslog.tlsCaFile = caFile;
    options.syslog.queueLines = QueueLines;
    if (!pelmbaseutil::InitDebugMgr(options))
    {
        std::fprintf(stderr, "the trace manager did not start\n");
        return false;
    }
    const std::string sender = "Billing Invoices";
    const double cpuBefore = norv::bench::CollectorCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t line = 0; line < Lines; ++line)
    {
        if (line % 1000 == 0)
        {
            while (line - CurrentSyslogCounts().sent > InFlight)
            {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
        const std::string text = "invoice " + std::to_string(line) + " priced at 12.50 EUR";
        PelmDebugMgr::Instance()->Trace(sender, PELM_LOG_INFO, text.c_str(), nullptr, false, true);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (norv::bench::CollectedLines() < Lines && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = norv::bench::CollectorCpuSeconds() - cpuBefore;
    const std::uint64_t received = norv::bench::CollectedLines();
    const norv::bench::SyslogCounts counts = CurrentSyslogCounts();
    pelmbaseutil::ShutdownDebugMgr();
    std::printf("- syslog over %s to rsyslogd: %.0f lines/s (%llu lines in %.2f s, "
                "%llu lost)\n",
                transport, static_cast<double>(received) / seconds,
                static_cast<unsigned long long>(received), seconds,
                static_cast<unsigned long long>(counts.lost));
    std::printf("- rsyslogd's own CPU time meanwhile: %.2f s (%.0f%% of one core), "
                "%.2f us per line\n",
                cpu, 100 * cpu / seconds, 1e6 * cpu / static_cast<double>(received));
    return received == Lines && counts.lost == 0;
}

} // namespace

int main()
{
    try
    {
        norv::testing::RsyslogDaemon &collector = norv::bench::SyslogCollector();
        const bool overTcp = Measure("TCP", collector.TcpTarget(), "");
        const bool overTls = Measure("TLS", collector.TlsTarget(), norv::bench::CollectorCaFile());
        const bool overRelp = Measure("RELP", collector.RelpTarget(), "");
        return overTcp && overTls && overRelp ? 0 : 1;
    }
    catch (const std::exception &error)
    {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}

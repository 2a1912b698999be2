// A real rsyslogd for the syslog cases, started on first use in a scratch
// folder of its own and stopped by its pid when the process ends (or dies).
// It takes TCP, TLS, with a certificate of a CA made in that folder, and RELP.
#ifndef NORV_BENCH_SYSLOGCOLLECTOR_H
#define NORV_BENCH_SYSLOGCOLLECTOR_H

#include "RsyslogDaemon.h"

#include <cstdint>
#include <string>

namespace norv::bench
{

// Throws std::runtime_error when rsyslogd cannot be started.
testing::RsyslogDaemon &SyslogCollector();

// The CA file that a client of the collector's TLS input trusts.
std::string CollectorCaFile();

// Empties the file the collector writes to, for a new run.
void EmptyCollectedFile();

// The lines the collector has written so far.
std::uint64_t CollectedLines();

// The CPU time, user and system, that the collector has used, in seconds.
double CollectorCpuSeconds();

// The syslog destination's row of GetDebugMgrStats(): sent and lost.
struct SyslogCounts
{
    std::uint64_t sent = 0;
    std::uint64_t lost = 0;
};
SyslogCounts CurrentSyslogCounts();

} // namespace norv::bench

#endif

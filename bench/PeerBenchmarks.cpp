// The peers of the single-thread cases (PeerLoggers.h): the same preformatted
// message into each sink, and "value {} {}" into the locking null sink.
#include "BenchKits.h"
#include "BenchManager.h"
#include "CallLoop.h"
#include "PeerLoggers.h"

#include <benchmark/benchmark.h>

namespace norv::bench
{
namespace
{

void PeerMessage(benchmark::State &state, PeerSink sink)
{
    spdlog::logger logger = PeerLogger(sink);
    TimeCalls(state, [&] { logger.info(Message); });
}
BENCHMARK_CAPTURE(PeerMessage, LockingNull, PeerSink::LockingNull);
BENCHMARK_CAPTURE(PeerMessage, File, PeerSink::File)->Setup(ManagerRunning);
BENCHMARK_CAPTURE(PeerMessage, FlushedFile, PeerSink::FlushedFile)->Setup(ManagerRunning);

void PeerFormat(benchmark::State &state, PeerSink sink)
{
    spdlog::logger logger = PeerLogger(sink);
    TimeCalls(state, [&] { logger.info("value {} {}", FormatNumber, FormatText); });
}
BENCHMARK_CAPTURE(PeerFormat, LockingNull, PeerSink::LockingNull);

} // namespace
} // namespace norv::bench

// What a user would pick instead of the kit: a synchronous spdlog logger, with
// the same preformatted message and with "value {} {}". Its loggers carry the
// kit's traceName as their name and write the stand-in's line layout, so that
// a file line of the peer has the same bytes as the kit's.
#include "BenchKits.h"
#include "BenchManager.h"
#include "CallLoop.h"

#include <benchmark/benchmark.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/basic_file_sink.h>

#include <memory>
#include <mutex>

namespace norv::bench
{
namespace
{

// Takes a real mutex for every message and writes nothing: the thread-safe
// counterpart of the kit's discard destination (spdlog's null_sink_mt takes
// no lock at all).
class LockingNullSink final : public spdlog::sinks::base_sink<std::mutex>
{
protected:
    void sink_it_(const spdlog::details::log_msg & /*message*/) override {}
    void flush_() override {}
};

enum class PeerSink
{
    LockingNull,
    File
};

spdlog::logger PeerLogger(PeerSink sink)
{
    const bool toFile = sink == PeerSink::File;
    spdlog::sink_ptr target;
    if (toFile)
    {
        target = std::make_shared<spdlog::sinks::basic_file_sink_mt>(ScratchFolder() + "/peer.log",
                                                                     true);
    }
    else
    {
        target = std::make_shared<LockingNullSink>();
    }
    // The name of the kit the case is compared with: into a file, the kit
    // with a default file module.
    spdlog::logger logger(NamesFor(7, toFile).TraceName(), std::move(target));
    logger.set_pattern("%Y-%m-%d %H:%M:%S.%e [%l] [%n] %v");
    return logger;
}

void PeerMessage(benchmark::State &state, PeerSink sink)
{
    spdlog::logger logger = PeerLogger(sink);
    TimeCalls(state, [&] { logger.info(Message); });
}
BENCHMARK_CAPTURE(PeerMessage, LockingNull, PeerSink::LockingNull);
BENCHMARK_CAPTURE(PeerMessage, File, PeerSink::File)->Setup(ManagerRunning);

void PeerFormat(benchmark::State &state, PeerSink sink)
{
    spdlog::logger logger = PeerLogger(sink);
    TimeCalls(state, [&] { logger.info("value {} {}", FormatNumber, FormatText); });
}
BENCHMARK_CAPTURE(PeerFormat, LockingNull, PeerSink::LockingNull);

} // namespace
} // namespace norv::bench

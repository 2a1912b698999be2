/*
 * Builds the spdlog loggers that the kits are measured against. Both builders give the logger a
 * kit's trace name and the same line pattern; they differ in where the sink lives: one places a
 * null sink at a chosen offset in a cache line, the other picks a sink by kind.
 */
#include "PeerLoggers.h"

#include "BenchKits.h"
#include "BenchManager.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/basic_file_sink.h>

#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

namespace norv::bench
{
namespace
{

// The base class holds its mutex around these calls, so the empty bodies still cost a lock and an
// unlock. Formatting would happen in sink_it_, so none is done.
class LockingNullSink final : public spdlog::sinks::base_sink<std::mutex>
{
protected:
    void sink_it_(const spdlog::details::log_msg & /*message*/) override {}
    void flush_() override {}
};

} // namespace

spdlog::logger PlacedPeerLogger(std::size_t offset)
{
    if (offset >= CacheLineBytes || offset % HeapAlignment != 0)
    {
        throw std::out_of_range("no sink at this offset");
    }
    constexpr std::align_val_t lineAlignment{CacheLineBytes};
    void *const storage = ::operator new(CacheLineBytes + sizeof(LockingNullSink), lineAlignment);
    auto *const sink = new (static_cast<unsigned char *>(storage) + offset) LockingNullSink;
    // The sink lies inside a larger block, so the deleter destroys it by hand and frees the block
    // from its start, with the alignment it was allocated with.
    std::shared_ptr<LockingNullSink> placed(sink,
                                            [storage, lineAlignment](LockingNullSink *built)
                                            {
                                                built->~LockingNullSink();
                                                ::operator delete(storage, lineAlignment);
                                            });
    spdlog::logger logger(NamesFor(7, false).TraceName(), std::move(placed));
    logger.set_pattern("%Y-%m-%d %H:%M:%S.%e [%l] [%n] %v");
    return logger;
}

spdlog::logger PeerLogger(PeerSink sink)
{
    const bool toFile = sink != PeerSink::LockingNull;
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
    spdlog::logger logger(NamesFor(7, toFile).TraceName(), std::move(target));
    logger.set_pattern("%Y-%m-%d %H:%M:%S.%e [%l] [%n] %v");
    if (sink == PeerSink::FlushedFile)
    {
        logger.flush_on(spdlog::level::trace);
    }
    return logger;
}

} // namespace norv::bench

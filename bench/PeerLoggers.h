// What a user would pick instead of the kit: synchronous spdlog loggers whose
// name is a kit's traceName and whose lines have the trace manager's layout, so
// that a file line of the peer has the same bytes as the kit's.
#ifndef NORV_BENCH_PEERLOGGERS_H
#define NORV_BENCH_PEERLOGGERS_H

#include <spdlog/logger.h>

#include <cstddef>

namespace norv::bench
{

enum class PeerSink
{
    // A sink that takes a real mutex for every message and writes nothing:
    // the thread-safe counterpart of the trace manager's discard destination
    // (spdlog's null_sink_mt takes no lock at all).
    LockingNull,
    // basic_file_sink_mt into the scratch folder, flushed by spdlog only when
    // its stdio buffer fills: the counterpart of a batched file module.
    File,
    // The same, flushed after every message (flush_on(trace)): each line
    // reaches the kernel before the call returns, as with an unbatched file
    // module.
    FlushedFile
};

// A logger named as the kit it is compared with: for the file sinks, the kit
// with a default file module. The file sinks start an empty file.
spdlog::logger PeerLogger(PeerSink sink);

// A logger with the locking null sink built offset bytes past a cache line's
// start (a multiple of HeapAlignment below CacheLineBytes). The sink's lock
// shares a cache line with the level that every call reads outside the lock,
// so, as for a kit, where it lies changes how fast threads that share it go;
// a sink that spdlog makes lies wherever malloc puts it.
spdlog::logger PlacedPeerLogger(std::size_t offset);

} // namespace norv::bench

#endif

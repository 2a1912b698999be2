// Keeps the number of file-module files open at once within a bound, so that
// a program with many file modules never runs out of descriptors for its own
// files and sockets.
#ifndef PELMBASEUTIL_OPENFILELIMIT_H
#define PELMBASEUTIL_OPENFILELIMIT_H

#include <atomic>
#include <cstddef>

namespace pelmbaseutil
{

class LineWriter;
class WriterList;

class OpenFileLimit
{
public:
    OpenFileLimit(std::size_t maxOpen, const WriterList &writers)
        : maxOpen_(maxOpen), writers_(writers)
    {
    }

    // Before opener (null for a writer not made yet) opens its file: closes
    // the least recently used files until there is room for one more. A file
    // whose destination is being written right now is passed over, so this
    // never waits for another destination; when every open file is busy, the
    // bound is passed for a moment.
    void MakeRoom(const LineWriter *opener);

    void Opened() { open_.fetch_add(1, std::memory_order_relaxed); }
    void Closed() { open_.fetch_sub(1, std::memory_order_relaxed); }

private:
    const std::size_t maxOpen_;
    const WriterList &writers_;
    std::atomic<std::size_t> open_{0};
};

} // namespace pelmbaseutil

#endif

// The lines that the levels dropped for one destination, kept back for its
// next error line: the last N of them, composed and marked as recent lines
// (format/TraceLineFormat.h), as many of the newest as fit in kMaxBytes. The
// ring's bytes are allocated once, when the destination opens, and touched
// only as lines fill them; keeping a line costs one composition into them
// under a short lock and no allocation. The lines follow each other in the
// bytes, wrapping to the start at a line, so that an error line takes them
// as one piece.
#ifndef PELMBASEUTIL_RECENTLINES_H
#define PELMBASEUTIL_RECENTLINES_H

#include "base/ForkSafe.h"
#include "format/TraceLineFormat.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace pelmbaseutil
{

class RecentLines
{
public:
    // A kept line at most: a longer one has its text cut, at a character,
    // so that with kCutMark after it the line fits. One that does not fit
    // with no text at all (a sender or context fields that long) is not kept.
    static constexpr std::size_t kMaxLineBytes = 16 * 1024;
    static constexpr std::string_view kCutMark = "...";
    // The kept lines of one destination at most.
    static constexpr std::size_t kMaxBytes = 512 * 1024;

    // Keeps the last lines lines; none with 0.
    explicit RecentLines(std::size_t lines);

    // Keeps the dropped trace parts, composed in style, in place of the
    // oldest kept lines when all slots or bytes are taken.
    void Keep(const LineStyle &style, const timespec &time, const TraceLineParts &parts);

    // write(line), where an error line is first preceded by the kept lines,
    // oldest first, which are then gone: one write puts them and the error
    // line in order, even while other threads keep lines.
    template <typename Write>
    auto WriteAfterKeptLines(TraceLine &line, const Write &write)
    {
        if (lines_.empty() || KnownLevel(line.Level()) != PELM_LOG_ERROR)
        {
            return write(line);
        }
        const std::lock_guard<std::mutex> lock(mutex_.Get());
        line.PrecedeWith(TakeKeptLines());
        return write(line);
    }

    // For a crash report: writes the kept lines, oldest first, to fd with
    // write(2) only, unless a thread holds them right now. They stay kept.
    void WriteKeptLinesTo(int fd);

    // In the child of a fork: the kept lines are the parent's, which it
    // writes itself.
    void ResetAfterFork();

private:
    // Where a kept line is in bytes_.
    struct Kept
    {
        std::uint32_t offset;
        std::uint32_t size;
    };

    // All below with mutex_ held.
    // Where a line of size bytes goes, once the oldest lines in its way, or
    // over the count, are dropped.
    std::size_t MakeRoom(std::size_t size);
    void DropOldest();
    // The kept lines, oldest first, in one piece of bytes_; then none is kept.
    std::string_view TakeKeptLines();
    const Kept &Oldest() const { return lines_[oldest_]; }
    const Kept &Newest() const { return lines_[(oldest_ + held_ - 1) % lines_.size()]; }
    std::size_t NewestEnd() const { return Newest().offset + Newest().size; }
    // The newer lines start again at the start of bytes_, the older ones are
    // after them up to olderEnd_.
    bool Wrapped() const { return held_ > 0 && Newest().offset < Oldest().offset; }

    ForkSafe<std::mutex> mutex_;
    const std::size_t capacity_;
    const std::unique_ptr<char[]> bytes_;
    // A ring of held_ lines from oldest_ on.
    std::vector<Kept> lines_;
    std::size_t oldest_ = 0;
    std::size_t held_ = 0;
    std::size_t olderEnd_ = 0;
};

} // namespace pelmbaseutil

#endif

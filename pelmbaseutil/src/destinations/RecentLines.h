// The lines that the levels dropped for one destination, kept back for its
// next error line: the last N of them, composed and marked as recent lines
// (format/TraceLineFormat.h) in slots allocated once at start-up, so that
// keeping a line costs one composition into its slot under a short lock and
// no allocation (a line longer than its slot's first capacity grows it once).
#ifndef PELMBASEUTIL_RECENTLINES_H
#define PELMBASEUTIL_RECENTLINES_H

#include "base/ForkSafe.h"
#include "format/TraceLineFormat.h"

#include <cstddef>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace pelmbaseutil
{

class RecentLines
{
public:
    // Keeps the last lines lines; none with 0.
    explicit RecentLines(std::size_t lines);

    // Keeps the dropped trace parts, composed in style, in place of the
    // oldest kept line when all slots are taken.
    void Keep(const LineStyle &style, const timespec &time, const TraceLineParts &parts);

    // write(line), where an error line is first preceded by the kept lines,
    // oldest first, which are then gone: one write puts them and the error
    // line in order, even while other threads keep lines.
    template <typename Write>
    auto WriteAfterKeptLines(TraceLine &line, const Write &write)
    {
        if (slots_.empty() || KnownLevel(line.Level()) != PELM_LOG_ERROR)
        {
            return write(line);
        }
        const std::lock_guard<std::mutex> lock(mutex_.Get());
        TakeKeptLines();
        line.PrecedeWith(taken_);
        return write(line);
    }

    // For a crash report: writes the kept lines, oldest first, to fd with
    // write(2) only, unless a thread holds them right now. They stay kept.
    void WriteKeptLinesTo(int fd);

    // In the child of a fork: the kept lines are the parent's, which it
    // writes itself.
    void ResetAfterFork();

private:
    // With mutex_ held: the kept lines, oldest first, into taken_.
    void TakeKeptLines();
    std::size_t OldestSlot() const { return (next_ + slots_.size() - held_) % slots_.size(); }

    ForkSafe<std::mutex> mutex_;
    std::vector<std::string> slots_;
    // Where the next kept line goes, and how many slots hold one.
    std::size_t next_ = 0;
    std::size_t held_ = 0;
    std::string taken_;
};

} // namespace pelmbaseutil

#endif

// A line writer as a session's destination: the default destination's file,
// standard error or standard output. The writer is among the session's line
// writers, which the session flushes, reopens and resets after a fork.
#ifndef PELMBASEUTIL_LINEWRITERDESTINATION_H
#define PELMBASEUTIL_LINEWRITERDESTINATION_H

#include "destinations/Destination.h"
#include "destinations/file/LineWriter.h"

namespace pelmbaseutil
{

class LineWriterDestination final : public Destination
{
public:
    explicit LineWriterDestination(LineWriter &writer) : writer_(writer) {}

    WriteOutcome Write(const timespec &time, const TraceLineParts &parts) override
    {
        TraceLine line(writer_.Style(), time, parts);
        return writer_.Recent().WriteAfterKeptLines(line, [this](const TraceLine &composed)
                                                    { return writer_.Write(composed); });
    }
    void KeepRecent(const timespec &time, const TraceLineParts &parts) override
    {
        writer_.Recent().Keep(writer_.Style(), time, parts);
    }
    void WriteRecentLinesForCrash() override { writer_.WriteRecentLinesForCrash(); }
    // With batching, the flusher also walks the standard streams' writers.
    bool Buffers() const override { return true; }
    void WriteOwnLine(const timespec &time, const TraceLineParts &parts) override
    {
        writer_.Write(TraceLine(writer_.Style(), time, parts));
    }

    std::string Where() const override { return writer_.Where(); }
    int DescriptorFromSignalHandler() const override
    {
        return writer_.DescriptorFromSignalHandler();
    }
    void AddStats(std::vector<DestinationStats> &stats) override
    {
        DestinationCounts counts = writer_.Counts();
        stats.push_back(DestinationStats{Where(), counts.linesWritten, counts.linesLost,
                                         std::move(counts.lastError)});
    }

private:
    LineWriter &writer_;
};

} // namespace pelmbaseutil

#endif

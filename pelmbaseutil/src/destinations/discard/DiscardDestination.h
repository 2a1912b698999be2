// TraceDestination::Discard: traces go nowhere, and are not even composed;
// the manager's own lines go to standard error, so that a warning is not lost
// with them.
#ifndef PELMBASEUTIL_DISCARDDESTINATION_H
#define PELMBASEUTIL_DISCARDDESTINATION_H

#include "destinations/Destination.h"
#include "destinations/stream/StandardErrorLines.h"

namespace pelmbaseutil
{

class DiscardDestination final : public Destination
{
public:
    explicit DiscardDestination(const LineStyle &standardErrorStyle)
        : standardErrorStyle_(standardErrorStyle)
    {
    }

    bool Discards() const override { return true; }
    WriteOutcome Write(const timespec &, const TraceLineParts &) override { return {}; }
    void WriteOwnLine(const timespec &time, const TraceLineParts &parts) override
    {
        WriteToStandardError(standardErrorStyle_, time, parts);
    }
    std::string Where() const override { return "discard"; }
    // It counts nothing: the statistics list no destination for it.
    void AddStats(std::vector<DestinationStats> &) override {}

private:
    const LineStyle standardErrorStyle_;
};

} // namespace pelmbaseutil

#endif

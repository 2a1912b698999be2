/*
 * Makes a LineWriter for descriptor 2 or 1, hands its ownership to the WriterList, and builds the
 * returned destination on the writer that Add gives back, so both refer to the same one.
 */
#include "destinations/stream/StreamDestination.h"

#include "destinations/file/LineWriterDestination.h"

#include <unistd.h>

namespace pelmbaseutil
{

std::unique_ptr<Destination> OpenStandardError(const LineStyle &style, WriterList &writers)
{
    return std::make_unique<LineWriterDestination>(
        *writers.Add(std::make_unique<LineWriter>(STDERR_FILENO, "standard error", style)));
}

std::unique_ptr<Destination> OpenStandardOutput(const LineStyle &style, WriterList &writers)
{
    return std::make_unique<LineWriterDestination>(
        *writers.Add(std::make_unique<LineWriter>(STDOUT_FILENO, "standard output", style)));
}

} // namespace pelmbaseutil

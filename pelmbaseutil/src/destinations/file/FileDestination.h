// The default destination's file (TraceDestination::File).
#ifndef PELMBASEUTIL_FILEDESTINATION_H
#define PELMBASEUTIL_FILEDESTINATION_H

#include "destinations/Destination.h"
#include "destinations/file/LineWriter.h"
#include "destinations/file/WriterList.h"

#include <memory>
#include <string>

namespace pelmbaseutil
{

// The file at path, opened now and added to writers; null, with the reason
// in failure (as format/StartRefusal.h writes it), when it cannot be opened.
std::unique_ptr<Destination> OpenFileDestination(const std::string &path,
                                                 const FileSettings &settings, WriterList &writers,
                                                 std::string &failure);

} // namespace pelmbaseutil

#endif

// Standard error and standard output as the default destination.
#ifndef PELMBASEUTIL_STREAMDESTINATION_H
#define PELMBASEUTIL_STREAMDESTINATION_H

#include "destinations/Destination.h"
#include "destinations/file/WriterList.h"

#include <memory>

namespace pelmbaseutil
{

// Written only, never opened, closed or renamed; each writer is added to
// writers. style is the one of the standard error decided at start-up (the
// journal's level prefix included).
std::unique_ptr<Destination> OpenStandardError(const LineStyle &style, WriterList &writers);
std::unique_ptr<Destination> OpenStandardOutput(const LineStyle &style, WriterList &writers);

} // namespace pelmbaseutil

#endif

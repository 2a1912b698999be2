/*
 * Counts every warning but writes only the early ones; the destructor reports the rest, so the
 * closing line comes when the object's scope ends.
 */
#include "config/ReadWarnings.h"

#include "destinations/stream/StandardErrorLines.h"

namespace pelmbaseutil
{

WarningsOfOneRead::~WarningsOfOneRead()
{
    if (count_ > kWritten)
    {
        WarnOnStandardError(std::to_string(count_ - kWritten) + " more warnings about " + source_ +
                            " not written");
    }
}

void WarningsOfOneRead::Warn(const std::string &text)
{
    if (++count_ <= kWritten)
    {
        WarnOnStandardError(text);
    }
}

} // namespace pelmbaseutil

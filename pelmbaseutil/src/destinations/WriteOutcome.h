// What one write, flush or reopen of a destination did, and what the session
// should say about it.
#ifndef PELMBASEUTIL_WRITEOUTCOME_H
#define PELMBASEUTIL_WRITEOUTCOME_H

#include <string>

namespace pelmbaseutil
{

enum class WriteResult
{
    // Written, or taken into a buffer or queue.
    Written,
    // Not written: counted as lost.
    Lost,
    // The file cannot be opened now; nothing was written or counted.
    Unavailable
};

// What the session should say about this destination on the default
// destination (or on standard error, when this one is the default).
enum class WriteNotice
{
    Nothing,
    // The file cannot be opened; said once until it opens again.
    CannotOpen,
    // Writing started to fail; said once until a write works again.
    StartedFailing,
    // Another process truncated the batch buffer; said once, as its lines
    // are written unbatched from then on.
    BatchBufferCut
};

struct WriteOutcome
{
    WriteResult result = WriteResult::Written;
    WriteNotice notice = WriteNotice::Nothing;
    // Why, with a notice.
    std::string reason;
};

} // namespace pelmbaseutil

#endif

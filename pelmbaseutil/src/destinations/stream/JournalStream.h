// Whether standard error is the systemd journal's stream: systemd sets
// JOURNAL_STREAM to "<device>:<inode>" of the stream it connects a service's
// standard output and error to, and a program that writes there may start
// each line with an sd-daemon level prefix ("<3>") that the journal keeps as
// the line's priority.
#ifndef PELMBASEUTIL_JOURNALSTREAM_H
#define PELMBASEUTIL_JOURNALSTREAM_H

namespace pelmbaseutil
{

// True when JOURNAL_STREAM names the file that descriptor 2 is now (by
// fstat(2)): the variable alone is inherited by children whose standard
// error may go elsewhere.
bool StandardErrorIsJournal();

} // namespace pelmbaseutil

#endif

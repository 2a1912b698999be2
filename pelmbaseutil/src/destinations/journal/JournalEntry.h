// One trace as an entry of the journal's native protocol: one field a line,
// "NAME=value\n", or, for a value that holds a line feed, "NAME\n", the
// value's length as 64-bit little-endian, the value and "\n". Values go as
// they are, any bytes, so a multi-line text stays one entry and nothing in a
// value can start a field of its own.
//
// The fields of a trace, in this order:
//     PRIORITY           3 (error), 4 (warning) or 6 (information)
//     SYSLOG_FACILITY    the syslog facility's code (syslogFacility)
//     SYSLOG_IDENTIFIER  syslogAppName, or the program's name
//     SYSLOG_PID         the sending process's id
//     NORV_SENDER        the sender, "<module> <sub-module>"
//     NORV_FILE_MODULE   the file module, for a file module's trace
//     NORV_REDIRECT      "rejected" or "unavailable", for a file module's
//                        trace that went to the default destination
//     TID                the kernel id of the thread that made it
//     the context fields (pelmbaseutil/TraceFields.h), each under its name
//                        mapped as JournalFieldName.h says
//     MESSAGE            the text as the trace's parts hold it: the manager
//                        has cut its one trailing line feed already
#ifndef PELMBASEUTIL_JOURNAL_JOURNALENTRY_H
#define PELMBASEUTIL_JOURNAL_JOURNALENTRY_H

#include "format/TraceLineFormat.h"

#include "pelmbaseutil/DebugMgrOptions.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmbaseutil
{

// What every entry of one process says about where it comes from.
class JournalIdentity
{
public:
    // The identifier (an empty one: the program's name) and facility, and
    // this process's id.
    JournalIdentity(std::string_view identifier, SyslogFacility facility);

    // In a forked child: the child's own process id.
    void TakeThisProcessId();

    std::string_view Identifier() const { return identifier_; }
    std::string_view Facility() const { return facility_; }
    std::string_view ProcessId() const { return std::string_view(processId_, processIdSize_); }

private:
    std::string identifier_;
    std::string facility_;
    // Written in a forked child, which should not allocate.
    char processId_[24] = {};
    std::size_t processIdSize_ = 0;
};

// Appends what follows a field's name: "=value\n", or the length form for a
// value that holds a line feed.
void AppendJournalValue(std::string &out, std::string_view value);

// Appends one field; name is a valid field name.
void AppendJournalField(std::string &out, std::string_view name, std::string_view value);

// Appends the fields of a trace, as above.
void AppendJournalEntry(std::string &out, const JournalIdentity &identity,
                        const TraceLineParts &parts);

} // namespace pelmbaseutil

#endif

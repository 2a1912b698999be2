// A context field's name as a journal field's name. The journal keeps a field
// only under a name of 1 to 64 upper case letters, digits and '_' that starts
// with neither a digit nor '_' (those are the journal's own), so a name is
// mapped: lower case letters are upper-cased, every other byte outside
// [A-Z0-9_] becomes '_', a name that would then start with a digit or '_',
// or that is empty, or that is one of the fields every trace's entry carries
// (JournalEntry.h, TID among them, and any NORV_ name), gets the prefix
// "FIELD_", and the result is cut to 64 bytes. So "request-id" is REQUEST_ID,
// "2fa" FIELD_2FA, "_uid" FIELD__UID, "message" FIELD_MESSAGE. Two names that
// map to one both reach the journal, as two values of that field.
#ifndef PELMBASEUTIL_JOURNAL_JOURNALFIELDNAME_H
#define PELMBASEUTIL_JOURNAL_JOURNALFIELDNAME_H

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmbaseutil
{

inline constexpr std::size_t kMaxJournalFieldNameBytes = 64;

// Appends name, mapped as above.
void AppendJournalFieldName(std::string &out, std::string_view name);

} // namespace pelmbaseutil

#endif

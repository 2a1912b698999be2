/*
 * Appends a journal-ready form of a context name to a buffer the caller owns. Each byte is mapped
 * first and NeedsPrefix then judges the mapped text, so "message" is recognised as MESSAGE.
 */
#include "destinations/journal/JournalFieldName.h"

#include <algorithm>

namespace pelmbaseutil
{

namespace
{

constexpr std::string_view kPrefix = "FIELD_";

// The names of the fields that every trace's entry may carry, besides those
// starting with NORV_.
constexpr std::string_view kEntryFields[] = {
    "PRIORITY", "SYSLOG_FACILITY", "SYSLOG_IDENTIFIER", "SYSLOG_PID", "TID", "MESSAGE"};
constexpr std::string_view kOwnPrefix = "NORV_";

char Mapped(char c)
{
    if (c >= 'a' && c <= 'z')
    {
        return static_cast<char>(c - 'a' + 'A');
    }
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    return kept ? c : '_';
}

bool NeedsPrefix(std::string_view mapped)
{
    if (mapped.empty() || mapped.front() == '_' || (mapped.front() >= '0' && mapped.front() <= '9'))
    {
        return true;
    }
    if (mapped.substr(0, kOwnPrefix.size()) == kOwnPrefix)
    {
        return true;
    }
    return std::find(std::begin(kEntryFields), std::end(kEntryFields), mapped) !=
           std::end(kEntryFields);
}

} // namespace

void AppendJournalFieldName(std::string &out, std::string_view name)
{
    // out may already hold text; only what follows start is tested, prefixed and cut.
    const std::size_t start = out.size();
    for (const char c : name.substr(0, kMaxJournalFieldNameBytes))
    {
        out += Mapped(c);
    }
    if (NeedsPrefix(std::string_view(out).substr(start)))
    {
        out.insert(start, kPrefix);
    }
    // The prefix comes on top of up to 64 mapped bytes: a 64-byte name that needs it grows to 70
    // and loses its last 6.
    out.resize(std::min(out.size(), start + kMaxJournalFieldNameBytes));
}

} // namespace pelmbaseutil

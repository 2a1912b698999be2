// A trace's context fields in a text line and in the local syslog form:
// after the text, " name=value" for each field, in order:
//     2026-12-22 15:04:05.123 [info] [ModA] paid request_id=42 user="Jo Doe"
// A name or value is written bare when it is not empty and each of its bytes
// is printable ASCII other than the blank, '=', '"' and '\'; otherwise
// between double quotes as QuotedForLine.h writes it (each byte outside
// printable ASCII, each '\' and '"' as \xNN), so an empty one is "". A pair
// thus holds no line break, a bare name or value no blank and no '=', and a
// quoted one ends at its first '"': no field can end its line, make a pair
// of its own or reach into the next.
#ifndef PELMBASEUTIL_FIELDPAIRS_H
#define PELMBASEUTIL_FIELDPAIRS_H

#include "fields/TraceFieldList.h"
#include "format/QuotedForLine.h"

#include <cstddef>
#include <string_view>

namespace pelmbaseutil
{

inline constexpr std::size_t kNoFieldBound = static_cast<std::size_t>(-1);

constexpr bool IsBareFieldByte(char c)
{
    return c > 0x20 && c < 0x7f && c != '=' && c != '"' && c != '\\';
}

constexpr bool IsBareFieldToken(std::string_view bytes)
{
    if (bytes.empty())
    {
        return false;
    }
    for (const char c : bytes)
    {
        if (!IsBareFieldByte(c))
        {
            return false;
        }
    }
    return true;
}

// A name or value; one longer than maxBytes is its first maxBytes quoted,
// then "..." after the closing quote.
template <typename Buffer>
void AppendFieldToken(Buffer &out, std::string_view bytes, std::size_t maxBytes = kNoFieldBound)
{
    const bool cut = bytes.size() > maxBytes;
    if (!cut && IsBareFieldToken(bytes))
    {
        out.append(bytes.data(), bytes.data() + bytes.size());
        return;
    }
    AppendQuotedForLine(out, bytes.substr(0, maxBytes));
    if (cut)
    {
        constexpr std::string_view kCutMark = "...";
        out.append(kCutMark.data(), kCutMark.data() + kCutMark.size());
    }
}

// " name=value", each cut as AppendFieldToken cuts it.
template <typename Buffer>
void AppendFieldPair(Buffer &out, const TraceField &field, std::size_t maxNameBytes = kNoFieldBound,
                     std::size_t maxValueBytes = kNoFieldBound)
{
    static constexpr char kBlank = ' ';
    static constexpr char kEquals = '=';
    out.append(&kBlank, &kBlank + 1);
    AppendFieldToken(out, field.name, maxNameBytes);
    out.append(&kEquals, &kEquals + 1);
    AppendFieldToken(out, field.value, maxValueBytes);
}

// Every field's pair, in order.
template <typename Buffer>
void AppendFieldPairs(Buffer &out, TraceFieldList fields)
{
    for (const TraceField &field : fields)
    {
        AppendFieldPair(out, field);
    }
}

} // namespace pelmbaseutil

#endif

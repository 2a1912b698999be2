// Untrusted bytes as a JSON string that is valid UTF-8 whatever they are.
//
// Well-formed UTF-8 sequences (Utf8.h) are written as they are, and so is
// every printable ASCII byte but '"' and '\', which are written \" and \\.
// Line feed, carriage return, tab, backspace and form feed are written \n,
// \r, \t, \b and \f, the other control bytes and DEL \u00NN (lower-case hex).
// Every other byte, one that starts no well-formed sequence, is written
// \u00NN of its value (\u0080 to \u00ff). Since a character U+0080 to U+00FF
// itself comes as its two UTF-8 bytes, written as they are, an escape
// \u0080 to \u00ff always stands for one byte that was not UTF-8, so the
// bytes can be recovered exactly.
#ifndef PELMBASEUTIL_JSONTEXT_H
#define PELMBASEUTIL_JSONTEXT_H

#include <string>
#include <string_view>

namespace pelmbaseutil
{

// Appends bytes between double quotes.
void AppendJsonString(std::string &out, std::string_view bytes);

} // namespace pelmbaseutil

#endif

// Context fields: names and values that every trace of a thread carries while
// a scope lives, for instance the request it serves:
//
//     pelmbaseutil::ScopedTraceFields fields({{"request_id", "42"}, {"user", "alice"}});
//
// A JSON line shows them as members of its "fields" object, a text line as
// name=value pairs after its text, an RFC 5424 message as the parameters of a
// structured-data element of their own ("Context fields and thread ids" in
// docs/trace-manager.md says how each escapes and bounds them). A trace the
// kit held back before the manager started and replays later carries the
// fields of the thread that replays it, not those of the thread that made it.
#ifndef PELMBASEUTIL_TRACEFIELDS_H
#define PELMBASEUTIL_TRACEFIELDS_H

#include "debugmgr/PelmDebugMgr.h"

#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>

namespace pelmbaseutil
{

class FieldScope;

// Adds fields to every trace the calling thread makes while it lives. Scopes
// nest: an inner one adds its fields after the outer ones, and a field of a
// name the outer scope has already replaces that value in its place (within
// one scope, the last of a name wins). Scopes may end in any order (a
// container of them may destroy the outer ones first): a trace carries the
// fields of the scopes still open, as if only they had been made, in their
// order. A scope belongs to the thread that made it and must end on that
// thread.
class PELM_DEBUGMGR_API ScopedTraceFields
{
public:
    using Field = std::pair<std::string_view, std::string_view>;

    // The names and values are copied.
    explicit ScopedTraceFields(std::initializer_list<Field> fields);
    ~ScopedTraceFields();

    ScopedTraceFields(const ScopedTraceFields &) = delete;
    ScopedTraceFields &operator=(const ScopedTraceFields &) = delete;
    ScopedTraceFields(ScopedTraceFields &&) = delete;
    ScopedTraceFields &operator=(ScopedTraceFields &&) = delete;

private:
    // This scope among its thread's open ones, with the fields in effect
    // while it is the innermost, the outer scopes' included, resolved when
    // it is made so that a trace reads them as they are.
    std::unique_ptr<FieldScope> scope_;
};

} // namespace pelmbaseutil

#endif

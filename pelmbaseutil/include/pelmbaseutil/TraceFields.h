// Context fields: names and values that every trace of a thread carries while
// a scope lives, for instance the request it serves:
//
//     pelmbaseutil::ScopedTraceFields fields({{"request_id", "42"}, {"user", "alice"}});
//
// A JSON line shows them as members of its "fields" object, a text line as
// key=value pairs after its text, an RFC 5424 message as the parameters of a
// structured-data element of their own (DebugMgrControl.h says how each
// escapes them). A trace the kit held back before the manager started and
// replays later carries the fields of the thread that replays it, not those
// of the thread that made it.
#ifndef PELMBASEUTIL_TRACEFIELDS_H
#define PELMBASEUTIL_TRACEFIELDS_H

#include "debugmgr/PelmDebugMgr.h"

#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>

namespace pelmbaseutil
{

class ContextFields;

// Adds fields to every trace the calling thread makes while it lives. Scopes
// nest: an inner one adds its fields after the outer ones, and a field of a
// name the outer scope has already replaces that value in its place (within
// one scope, the last of a name wins). The destructor restores the outer
// scope's fields. A scope belongs to the thread that made it and must end on
// that thread, inner scopes first (as objects on the stack do).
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
    // The fields in effect while this scope is the innermost one, the outer
    // scopes' included, resolved once here so that a trace reads them as
    // they are.
    std::unique_ptr<const ContextFields> current_;
    // The outer scope's, restored by the destructor; null outside any scope.
    const ContextFields *outer_;
};

} // namespace pelmbaseutil

#endif

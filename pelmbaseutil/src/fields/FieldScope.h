// One open ScopedTraceFields in its thread's chain of open scopes, from the
// outermost to the innermost, whose fields the thread's record
// (fields/ThreadTraceContext.h) holds for its traces. Scopes may end in any
// order: one that ends before scopes made after it has those resolve their
// fields again without it, so that a trace carries exactly the fields of the
// scopes still open, as if only they had been made, in their order.
#ifndef PELMBASEUTIL_FIELDSCOPE_H
#define PELMBASEUTIL_FIELDSCOPE_H

#include "fields/ContextFields.h"

#include <initializer_list>

namespace pelmbaseutil
{

class FieldScope
{
public:
    // Opens as the calling thread's innermost scope.
    explicit FieldScope(std::initializer_list<ScopedTraceFields::Field> fields);
    // Closes, wherever it is in the chain; on the thread that opened it.
    ~FieldScope();
    FieldScope(const FieldScope &) = delete;
    FieldScope &operator=(const FieldScope &) = delete;

private:
    // A scope's fields in effect; none for null.
    static TraceFieldList FieldsOf(const FieldScope *scope);

    // The open scopes made just before and just after this one; null where
    // there is none.
    FieldScope *outer_;
    FieldScope *inner_ = nullptr;
    ContextFields fields_;
};

} // namespace pelmbaseutil

#endif

/*
 * Links scopes into a per-thread stack, so they must end innermost first, on their own thread.
 */
#include "pelmbaseutil/TraceFields.h"

#include "fields/ContextFields.h"
#include "fields/ThreadTraceContext.h"

namespace pelmbaseutil
{

ScopedTraceFields::ScopedTraceFields(std::initializer_list<Field> fields)
    : outer_(ThreadFieldScope())
{
    current_ = std::make_unique<const ContextFields>(outer_, fields);
    SetThreadFieldScope(current_.get());
}

ScopedTraceFields::~ScopedTraceFields()
{
    // Runs before current_ is freed.
    SetThreadFieldScope(outer_);
}

} // namespace pelmbaseutil

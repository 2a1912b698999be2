#include "pelmbaseutil/TraceFields.h"

#include "fields/FieldScope.h"

namespace pelmbaseutil
{

ScopedTraceFields::ScopedTraceFields(std::initializer_list<Field> fields)
    : scope_(std::make_unique<FieldScope>(fields))
{
}

ScopedTraceFields::~ScopedTraceFields() = default;

} // namespace pelmbaseutil

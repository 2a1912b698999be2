// The fields of one ScopedTraceFields (pelmbaseutil/TraceFields.h), resolved
// against the outer scope's when it is made: one copy of every name and
// value in effect, in order, so that a trace reads them without looking at
// any other scope.
#ifndef PELMBASEUTIL_CONTEXTFIELDS_H
#define PELMBASEUTIL_CONTEXTFIELDS_H

#include "fields/TraceFieldList.h"
#include "pelmbaseutil/TraceFields.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace pelmbaseutil
{

class ContextFields
{
public:
    // outer: the enclosing scope's fields, or null.
    ContextFields(const ContextFields *outer,
                  std::initializer_list<ScopedTraceFields::Field> added);
    ContextFields(const ContextFields &) = delete;
    ContextFields &operator=(const ContextFields &) = delete;

    TraceFieldList List() const { return TraceFieldList(fields_.data(), fields_.size()); }

private:
    // Every name and value, one after the other; fields_ views into it.
    std::string text_;
    std::vector<TraceField> fields_;
};

} // namespace pelmbaseutil

#endif

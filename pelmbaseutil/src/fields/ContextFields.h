// The fields in effect while one ScopedTraceFields (pelmbaseutil/TraceFields.h)
// is its thread's innermost scope: the outer scopes' and its own, resolved
// once, one copy of every name and value, in order, so that a trace reads
// them without looking at any other scope. Which of them are the scope's own
// is kept too, so that they can be resolved again over other outer fields
// when an outer scope ends first (fields/FieldScope.h).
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
    // outer: the enclosing scope's fields (empty outside any).
    ContextFields(TraceFieldList outer, std::initializer_list<ScopedTraceFields::Field> own);
    ContextFields(const ContextFields &) = delete;
    ContextFields &operator=(const ContextFields &) = delete;

    // Resolves the scope's own fields again over outer, which no longer
    // holds those of a scope that ended. Unchanged when it throws.
    void ResolveOver(TraceFieldList outer);

    // The fields in effect.
    TraceFieldList List() const { return TraceFieldList(fields_.data(), fields_.size()); }
    // The scope's own fields, each name once with its last value, in the
    // order the scope named them first.
    TraceFieldList Own() const { return TraceFieldList(own_.data(), own_.size()); }

private:
    template <typename Fields>
    void Resolve(TraceFieldList outer, const Fields &own);

    // Every name and value in effect, one after the other; fields_ views
    // into it.
    std::string text_;
    std::vector<TraceField> fields_;
    // Views of the same copies.
    std::vector<TraceField> own_;
};

} // namespace pelmbaseutil

#endif

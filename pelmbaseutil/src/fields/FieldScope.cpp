#include "fields/FieldScope.h"

#include "fields/ThreadTraceContext.h"

#include <new>

namespace pelmbaseutil
{

TraceFieldList FieldScope::FieldsOf(const FieldScope *scope)
{
    return scope != nullptr ? scope->fields_.List() : TraceFieldList();
}

FieldScope::FieldScope(std::initializer_list<ScopedTraceFields::Field> fields)
    : outer_(threadTraceRecord.innermost), fields_(FieldsOf(outer_), fields)
{
    ThreadTraceRecord &record = threadTraceRecord;
    if (outer_ != nullptr)
    {
        outer_->inner_ = this;
    }
    record.innermost = this;
    record.fields = fields_.List();
}

FieldScope::~FieldScope()
{
    ThreadTraceRecord &record = threadTraceRecord;
    if (outer_ != nullptr)
    {
        outer_->inner_ = inner_;
    }
    if (inner_ == nullptr)
    {
        // The innermost, as scopes on the stack end.
        record.innermost = outer_;
        record.fields = FieldsOf(outer_);
        return;
    }
    inner_->outer_ = outer_;
    try
    {
        for (FieldScope *scope = inner_; scope != nullptr; scope = scope->inner_)
        {
            scope->fields_.ResolveOver(FieldsOf(scope->outer_));
        }
    }
    catch (const std::bad_alloc &)
    {
        // Out of memory: the scope that could not be resolved again and those
        // after it keep the fields they had, this one's among them, in copies
        // of their own, until they end.
    }
    record.fields = FieldsOf(record.innermost);
}

} // namespace pelmbaseutil

#include "fields/ContextFields.h"

#include <algorithm>

namespace pelmbaseutil
{

ContextFields::ContextFields(const ContextFields *outer,
                             std::initializer_list<ScopedTraceFields::Field> added)
{
    // First the fields in effect, as views into the outer scope and the
    // arguments (both live until the end of this constructor), then one copy.
    std::vector<TraceField> resolved;
    if (outer != nullptr)
    {
        const TraceFieldList outerFields = outer->List();
        resolved.assign(outerFields.begin(), outerFields.end());
    }
    for (const ScopedTraceFields::Field &field : added)
    {
        const auto same =
            std::find_if(resolved.begin(), resolved.end(),
                         [&field](const TraceField &known) { return known.name == field.first; });
        if (same != resolved.end())
        {
            same->value = field.second;
        }
        else
        {
            resolved.push_back(TraceField{field.first, field.second});
        }
    }
    std::size_t size = 0;
    for (const TraceField &field : resolved)
    {
        size += field.name.size() + field.value.size();
    }
    // Reserved whole, so that the views below stay valid.
    text_.reserve(size);
    for (const TraceField &field : resolved)
    {
        text_.append(field.name).append(field.value);
    }
    fields_.reserve(resolved.size());
    std::size_t at = 0;
    const std::string_view text(text_);
    for (const TraceField &field : resolved)
    {
        const std::string_view name = text.substr(at, field.name.size());
        at += field.name.size();
        const std::string_view value = text.substr(at, field.value.size());
        at += field.value.size();
        fields_.push_back(TraceField{name, value});
    }
}

} // namespace pelmbaseutil

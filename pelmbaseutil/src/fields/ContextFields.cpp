#include "fields/ContextFields.h"

#include <algorithm>
#include <utility>

namespace pelmbaseutil
{

namespace
{

TraceField AsTraceField(const ScopedTraceFields::Field &field)
{
    return TraceField{field.first, field.second};
}

TraceField AsTraceField(const TraceField &field)
{
    return field;
}

} // namespace

ContextFields::ContextFields(TraceFieldList outer,
                             std::initializer_list<ScopedTraceFields::Field> own)
{
    Resolve(outer, own);
}

void ContextFields::ResolveOver(TraceFieldList outer)
{
    Resolve(outer, Own());
}

template <typename Fields>
void ContextFields::Resolve(TraceFieldList outer, const Fields &own)
{
    // First the fields in effect, as views into outer and own (both live
    // until the copy below is made), and where each own one is among them.
    std::vector<TraceField> resolved(outer.begin(), outer.end());
    std::vector<std::size_t> ownAt;
    for (const auto &ownField : own)
    {
        const TraceField field = AsTraceField(ownField);
        const auto same =
            std::find_if(resolved.begin(), resolved.end(),
                         [&field](const TraceField &known) { return known.name == field.name; });
        const auto at = static_cast<std::size_t>(same - resolved.begin());
        if (same != resolved.end())
        {
            same->value = field.value;
        }
        else
        {
            resolved.push_back(field);
        }
        if (std::find(ownAt.begin(), ownAt.end(), at) == ownAt.end())
        {
            ownAt.push_back(at);
        }
    }
    std::string text;
    std::size_t size = 0;
    for (const TraceField &field : resolved)
    {
        size += field.name.size() + field.value.size();
    }
    text.reserve(size);
    for (const TraceField &field : resolved)
    {
        text.append(field.name).append(field.value);
    }
    // The scope's own fields in an array of their own: with them after the
    // fields in effect, a trace with three fields took 5% longer in the
    // benchmark, at the same instruction count.
    std::vector<TraceField> fields;
    fields.reserve(resolved.size());
    std::vector<TraceField> ownFields;
    ownFields.reserve(ownAt.size());
    // Nothing throws from here on. The views are made once the copy is in
    // place: a short string's characters move with it.
    text_ = std::move(text);
    std::size_t at = 0;
    const std::string_view copy(text_);
    for (const TraceField &field : resolved)
    {
        const std::string_view name = copy.substr(at, field.name.size());
        at += field.name.size();
        const std::string_view value = copy.substr(at, field.value.size());
        at += field.value.size();
        fields.push_back(TraceField{name, value});
    }
    for (const std::size_t index : ownAt)
    {
        ownFields.push_back(fields[index]);
    }
    fields_ = std::move(fields);
    own_ = std::move(ownFields);
}

} // namespace pelmbaseutil

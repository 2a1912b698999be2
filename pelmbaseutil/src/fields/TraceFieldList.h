// The context fields a trace carries, as a destination reads them: names in
// the order they were first set, each name once (pelmbaseutil/TraceFields.h).
#ifndef PELMBASEUTIL_TRACEFIELDLIST_H
#define PELMBASEUTIL_TRACEFIELDLIST_H

#include <cstddef>
#include <string_view>

namespace pelmbaseutil
{

struct TraceField
{
    std::string_view name;
    std::string_view value;
};

// A view of fields that someone else keeps: a scope's (fields/ContextFields.h)
// for as long as the trace is being written, or a queued record's copy.
class TraceFieldList
{
public:
    constexpr TraceFieldList() = default;
    constexpr TraceFieldList(const TraceField *first, std::size_t count)
        : first_(first), count_(count)
    {
    }

    constexpr const TraceField *begin() const { return first_; }
    constexpr const TraceField *end() const { return first_ + count_; }
    constexpr std::size_t size() const { return count_; }
    constexpr bool empty() const { return count_ == 0; }

private:
    const TraceField *first_ = nullptr;
    std::size_t count_ = 0;
};

} // namespace pelmbaseutil

#endif

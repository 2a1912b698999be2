// The writers of one session: a list that only grows while the session
// lasts, walked by any thread without a lock.
#ifndef PELMBASEUTIL_WRITERLIST_H
#define PELMBASEUTIL_WRITERLIST_H

#include "destinations/file/LineWriter.h"

#include <atomic>
#include <memory>

namespace pelmbaseutil
{

// A writer is linked in whole, with one release store, so a walk (also one
// in the child of a fork that interrupted an Add) only meets whole writers.
class WriterList
{
public:
    WriterList() = default;
    ~WriterList();
    WriterList(const WriterList &) = delete;
    WriterList &operator=(const WriterList &) = delete;

    LineWriter *Add(std::unique_ptr<LineWriter> writer);

    template <typename Visit>
    void ForEach(Visit &&visit) const
    {
        for (LineWriter *writer = head_.load(std::memory_order_acquire); writer != nullptr;
             writer = writer->next)
        {
            visit(*writer);
        }
    }

private:
    std::atomic<LineWriter *> head_{nullptr};
};

} // namespace pelmbaseutil

#endif

/*
 * Links writers in at the head without a lock and deletes them at destruction, when no thread may
 * still walk or add.
 */
#include "destinations/file/WriterList.h"

namespace pelmbaseutil
{

WriterList::~WriterList()
{
    LineWriter *writer = head_.load(std::memory_order_relaxed);
    while (writer != nullptr)
    {
        std::unique_ptr<LineWriter> owned(writer);
        writer = writer->next;
    }
}

LineWriter *WriterList::Add(std::unique_ptr<LineWriter> writer)
{
    LineWriter *added = writer.release();
    added->next = head_.load(std::memory_order_relaxed);
    // A failed exchange reloads added->next with the current head, so the empty body retries
    // correctly.
    while (!head_.compare_exchange_weak(added->next, added, std::memory_order_release,
                                        std::memory_order_relaxed))
    {
    }
    return added;
}

} // namespace pelmbaseutil

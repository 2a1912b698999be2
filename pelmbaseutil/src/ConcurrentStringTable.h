// An append-only string-keyed hash table that many threads read without
// writing anything: lookups never contend with each other, however many
// threads look up at once.
#ifndef PELMBASEUTIL_CONCURRENTSTRINGTABLE_H
#define PELMBASEUTIL_CONCURRENTSTRINGTABLE_H

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace pelmbaseutil
{

// Each bucket holds a singly linked list of immutable nodes. A writer (under
// one mutex) links a complete node in front of the list with a release store;
// a reader walks the list with acquire loads, so it sees every node it reaches
// fully built. Nodes are never removed before the table is destroyed, so a
// reader never meets a freed node.
template <typename Value>
class ConcurrentStringTable
{
public:
    ConcurrentStringTable() = default;
    ConcurrentStringTable(const ConcurrentStringTable &) = delete;
    ConcurrentStringTable &operator=(const ConcurrentStringTable &) = delete;

    ~ConcurrentStringTable()
    {
        for (std::atomic<const Node *> &bucket : buckets_)
        {
            const Node *node = bucket.load(std::memory_order_relaxed);
            while (node != nullptr)
            {
                const Node *next = node->next;
                delete node;
                node = next;
            }
        }
    }

    // The value stored under exactly this key, or null.
    const Value *Find(std::string_view key) const
    {
        const std::size_t hash = Hash(key);
        return FindIn(BucketOf(hash).load(std::memory_order_acquire), hash, key);
    }

    // Stores makeValue() under key unless the key is already there; returns
    // the value stored under key. makeValue runs under the writer lock, at
    // most once per key, and before its node is published: it may do slow
    // work (open a file) that no other thread repeats for that key.
    template <typename MakeValue>
    const Value &Insert(std::string_view key, MakeValue &&makeValue)
    {
        if (const Value *found = Find(key))
        {
            return *found;
        }
        const std::size_t hash = Hash(key);
        std::atomic<const Node *> &bucket = BucketOf(hash);
        std::lock_guard<std::mutex> lock(writerMutex_);
        // Only writers change a bucket head, and they hold the lock.
        const Node *head = bucket.load(std::memory_order_relaxed);
        if (const Value *found = FindIn(head, hash, key))
        {
            return *found;
        }
        const Node *node = new Node{std::string(key), hash, head, makeValue()};
        bucket.store(node, std::memory_order_release);
        return node->value;
    }

    // Calls visit(value) for every stored value.
    template <typename Visit>
    void ForEach(Visit &&visit) const
    {
        for (const std::atomic<const Node *> &bucket : buckets_)
        {
            for (const Node *node = bucket.load(std::memory_order_acquire); node != nullptr;
                 node = node->next)
            {
                visit(node->value);
            }
        }
    }

private:
    static constexpr std::size_t kBucketCount = 1024;

    struct Node
    {
        std::string key;
        std::size_t hash;
        const Node *next;
        Value value;
    };

    static std::size_t Hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

    static const Value *FindIn(const Node *node, std::size_t hash, std::string_view key)
    {
        for (; node != nullptr; node = node->next)
        {
            if (node->hash == hash && node->key == key)
            {
                return &node->value;
            }
        }
        return nullptr;
    }

    std::atomic<const Node *> &BucketOf(std::size_t hash) { return buckets_[hash % kBucketCount]; }

    const std::atomic<const Node *> &BucketOf(std::size_t hash) const
    {
        return buckets_[hash % kBucketCount];
    }

    std::array<std::atomic<const Node *>, kBucketCount> buckets_{};
    std::mutex writerMutex_;
};

} // namespace pelmbaseutil

#endif

// A string-keyed hash table that grows, for keys that are added and never
// removed, which any number of threads look up without taking a lock.
//
// Why lock-free: every trace looks a key up (the kit asks for its sub-module
// once or twice per message, the trace manager its file module once), from many
// threads at once. Measured on an x86-64 machine with 15 cores, one lookup
// takes 9 ns here alone and 11 ns each with 8 threads looking up at once;
// behind a mutex, a hash map took 18 ns alone and 790 ns each with 8 threads
// (a reader-writer lock: 580 ns), all of it spent fighting over the lock's
// cache line. Here a lookup only reads, so lookups never slow each other.
#ifndef PELMBASEUTIL_CONCURRENTSTRINGTABLE_H
#define PELMBASEUTIL_CONCURRENTSTRINGTABLE_H

#include "base/ForkSafe.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <utility>

namespace pelmbaseutil
{

// Open addressing with linear probing over an array of pointers to immutable
// nodes, at most half full. A writer (one at a time, under a mutex) builds a
// node completely and publishes it with a release store into a free slot; a
// reader loads slots with acquire, so every node it reaches is fully built.
// To grow, the writer fills a new array twice the size with the same nodes
// and publishes it; readers still walking the old array find every key that
// was there before. Old arrays are kept until the table is destroyed, since a
// reader may still be in one (each array owns the one before it): together
// they are smaller than the current one.
// Nodes never move and are never removed before the table is destroyed, so a
// value's address stays valid as long as the table.
//
// Memory per key: the node (the value, 16 bytes and the key's bytes, rounded
// up to 8, plus the allocator's 16) and 16 to 32 bytes of slots, as much again
// for the old arrays: about 80 bytes plus the key for an empty value.
template <typename Value>
class ConcurrentStringTable
{
public:
    ConcurrentStringTable() : owned_(NewSlots(kInitialSlots)), slots_(owned_.get()) {}
    ConcurrentStringTable(const ConcurrentStringTable &) = delete;
    ConcurrentStringTable &operator=(const ConcurrentStringTable &) = delete;

    ~ConcurrentStringTable()
    {
        const Slots *slots = slots_.load(std::memory_order_relaxed);
        for (std::size_t i = 0; i <= slots->mask; ++i)
        {
            if (Node *node = slots->slot[i].load(std::memory_order_relaxed))
            {
                Node::Destroy(node);
            }
        }
    }

    // The value stored under exactly this key, or null.
    Value *Find(std::string_view key) const
    {
        return FindIn(*slots_.load(std::memory_order_acquire), Hash(key), key);
    }

    // The value stored under key; when there is none, stores one constructed
    // from arguments first. Arguments are used only when the key is new.
    template <typename... Arguments>
    Value &Insert(std::string_view key, Arguments &&...arguments)
    {
        return *InsertWithin(~std::size_t{0}, key, std::forward<Arguments>(arguments)...);
    }

    // As Insert, but a new key is stored only while the table holds fewer
    // than maxEntries; null when it holds that many. A full table turns a
    // new key away without taking the lock.
    template <typename... Arguments>
    Value *InsertWithin(std::size_t maxEntries, std::string_view key, Arguments &&...arguments)
    {
        const std::size_t hash = Hash(key);
        if (Value *found = FindIn(*slots_.load(std::memory_order_acquire), hash, key))
        {
            return found;
        }
        if (count_.load(std::memory_order_relaxed) >= maxEntries)
        {
            return nullptr;
        }
        const std::lock_guard<std::mutex> lock(writerMutex_.Get());
        // Only writers change the array and the count, and they hold the lock.
        Slots *slots = slots_.load(std::memory_order_relaxed);
        if (Value *found = FindIn(*slots, hash, key))
        {
            return found;
        }
        const std::size_t count = count_.load(std::memory_order_relaxed);
        if (count >= maxEntries)
        {
            return nullptr;
        }
        if (2 * (count + 1) > slots->mask + 1)
        {
            slots = Grow(*slots);
        }
        Node *node = Node::Make(hash, key, std::forward<Arguments>(arguments)...);
        slots->slot[FreeSlot(*slots, hash)].store(node, std::memory_order_release);
        count_.store(count + 1, std::memory_order_relaxed);
        return &node->value;
    }

    // Calls visit(value) for every stored value. Values stored meanwhile may or
    // may not be visited.
    template <typename Visit>
    void ForEach(Visit &&visit) const
    {
        ForEachEntry([&visit](std::string_view, Value &value) { visit(value); });
    }

    // Calls visit(key, value) likewise.
    template <typename Visit>
    void ForEachEntry(Visit &&visit) const
    {
        const Slots *slots = slots_.load(std::memory_order_acquire);
        for (std::size_t i = 0; i <= slots->mask; ++i)
        {
            if (Node *node = slots->slot[i].load(std::memory_order_acquire))
            {
                visit(node->Key(), node->value);
            }
        }
    }

    // In the child of a fork, where the writer lock may be held by a thread
    // that no longer exists there. What is published stays consistent.
    void ResetAfterFork() { writerMutex_.ResetAfterFork(); }

private:
    static constexpr std::size_t kInitialSlots = 64;

    // The key's bytes follow the node in the same allocation.
    struct Node
    {
        template <typename... Arguments>
        static Node *Make(std::size_t hash, std::string_view key, Arguments &&...arguments)
        {
            void *memory = ::operator new(sizeof(Node) + key.size());
            Node *node = new (memory) Node(hash, key.size(), std::forward<Arguments>(arguments)...);
            std::memcpy(node->KeyBytes(), key.data(), key.size());
            return node;
        }

        static void Destroy(Node *node)
        {
            node->~Node();
            ::operator delete(node);
        }

        template <typename... Arguments>
        Node(std::size_t keyHash, std::size_t keyBytes, Arguments &&...arguments)
            : value(std::forward<Arguments>(arguments)...), hash(keyHash), keySize(keyBytes)
        {
        }

        char *KeyBytes() { return reinterpret_cast<char *>(this + 1); }
        std::string_view Key() const { return {reinterpret_cast<const char *>(this + 1), keySize}; }

        Value value;
        const std::size_t hash;
        const std::size_t keySize;
    };

    struct Slots
    {
        explicit Slots(std::size_t size) : mask(size - 1), slot(new std::atomic<Node *>[size]) {}

        const std::size_t mask;
        const std::unique_ptr<std::atomic<Node *>[]> slot;
        // The array this one replaced.
        std::unique_ptr<Slots> previous;
    };

    static std::unique_ptr<Slots> NewSlots(std::size_t size)
    {
        auto slots = std::make_unique<Slots>(size);
        for (std::size_t i = 0; i < size; ++i)
        {
            slots->slot[i].store(nullptr, std::memory_order_relaxed);
        }
        return slots;
    }

    // Eight bytes at a time, then a final mix that spreads every bit of the
    // key over the low bits the slots are chosen by. Keys are short (names
    // of sub-modules and file modules), for which this is cheaper than
    // std::hash, which showed in the profile of every trace.
    static std::size_t Hash(std::string_view key)
    {
        constexpr std::uint64_t kMultiplier = 0x9e3779b97f4a7c15ULL;
        std::uint64_t hash = key.size() * kMultiplier;
        const auto mixIn = [&hash](std::uint64_t word)
        {
            hash = (hash ^ word) * kMultiplier;
            hash ^= hash >> 32;
        };
        const char *at = key.data();
        std::size_t left = key.size();
        for (; left >= sizeof(std::uint64_t); left -= sizeof(std::uint64_t))
        {
            std::uint64_t word = 0;
            std::memcpy(&word, at, sizeof word);
            mixIn(word);
            at += sizeof word;
        }
        if (left > 0)
        {
            std::uint64_t word = 0;
            for (std::size_t i = 0; i < left; ++i)
            {
                word |= static_cast<std::uint64_t>(static_cast<unsigned char>(at[i])) << (8 * i);
            }
            mixIn(word);
        }
        // The finaliser of MurmurHash3.
        hash ^= hash >> 33;
        hash *= 0xff51afd7ed558ccdULL;
        hash ^= hash >> 33;
        hash *= 0xc4ceb9fe1a85ec53ULL;
        hash ^= hash >> 33;
        return static_cast<std::size_t>(hash);
    }

    static Value *FindIn(const Slots &slots, std::size_t hash, std::string_view key)
    {
        for (std::size_t i = hash & slots.mask;; i = (i + 1) & slots.mask)
        {
            Node *node = slots.slot[i].load(std::memory_order_acquire);
            if (node == nullptr)
            {
                return nullptr;
            }
            if (node->hash == hash && node->Key() == key)
            {
                return &node->value;
            }
        }
    }

    static std::size_t FreeSlot(const Slots &slots, std::size_t hash)
    {
        std::size_t i = hash & slots.mask;
        while (slots.slot[i].load(std::memory_order_relaxed) != nullptr)
        {
            i = (i + 1) & slots.mask;
        }
        return i;
    }

    // Under the writer lock: publishes an array twice the size holding every
    // node, and keeps the old one for the readers still in it.
    Slots *Grow(Slots &old)
    {
        std::unique_ptr<Slots> grown = NewSlots(2 * (old.mask + 1));
        for (std::size_t i = 0; i <= old.mask; ++i)
        {
            if (Node *node = old.slot[i].load(std::memory_order_relaxed))
            {
                grown->slot[FreeSlot(*grown, node->hash)].store(node, std::memory_order_relaxed);
            }
        }
        Slots *published = grown.get();
        grown->previous = std::move(owned_);
        owned_ = std::move(grown);
        slots_.store(published, std::memory_order_release);
        return published;
    }

    // The newest array, which owns the older ones.
    std::unique_ptr<Slots> owned_;
    std::atomic<Slots *> slots_;
    // Written under the writer lock; read without it by InsertWithin.
    std::atomic<std::size_t> count_{0};
    ForkSafe<std::mutex> writerMutex_;
};

} // namespace pelmbaseutil

#endif

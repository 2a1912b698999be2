// The level each sub-module's traces are written from, changed at run time
// without a lock on the trace path.
//
// Levels are set per registration key, "<module>_<sub-module>", while a trace
// names its sender "<module> <sub-module>" (the kit's traceName). Names may
// hold blanks and '_', so a sender does not tell where its module name ends:
// "A B C" is the sender of the keys "A_B C" and "A B_C". The manager takes the
// keys from those registered: a sender's keys are the registered ones among
// its blanks each made '_' in turn (the first kMaxSplits blanks; a module name
// with more blanks has no level of its own). A trace is written when the level
// of any of its sender's keys lets it through, so that no pattern silences a
// sub-module it does not match; a sender without a registered key, and the
// manager's own lines, follow the global minimum.
//
// How a trace finds its level: when a key is registered, and whenever the
// levels change, each sender the key can have gets an entry with its level
// worked out (under a mutex the trace path never takes), and a filter of 56
// bits, one per group of senders, marks the groups where some sender's level
// differs from the global minimum. The filter and the global minimum share one
// atomic word, so that a trace reads both at once: a sender whose group is not
// marked (every sender while no pattern is set) costs that one load and a bit
// test; only a marked one looks its entry up in a lock-free table.
#ifndef PELMBASEUTIL_TRACELEVELS_H
#define PELMBASEUTIL_TRACELEVELS_H

#include "base/ConcurrentStringTable.h"
#include "base/ForkSafe.h"
#include "levels/LevelPattern.h"
#include "pelmbaseutil/DebugMgrOptions.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pelmbaseutil
{

// A registered sub-module key; the key itself is all the registry keeps.
struct SubModuleRegistration
{
};

using SubModuleRegistry = ConcurrentStringTable<SubModuleRegistration>;

// A global minimum and the patterns over it, in the order they are set.
struct LevelSettings
{
    PelmLogLevel minimum = PELM_LOG_INFO;
    std::vector<TraceLevelPattern> patterns;
};

class TraceLevels
{
public:
    // How many of a sender's blanks are tried as the end of its module name.
    static constexpr std::size_t kMaxSplits = 16;

    explicit TraceLevels(SubModuleRegistry &registry) : registry_(registry) {}
    TraceLevels(const TraceLevels &) = delete;
    TraceLevels &operator=(const TraceLevels &) = delete;

    // The least severe level written for a trace from sender.
    PelmLogLevel ThresholdOf(std::string_view sender) const
    {
        const std::uint64_t decision = decision_.load(std::memory_order_acquire);
        // Inline only what a trace costs while no group is marked (no pattern
        // is set), so that it adds no call and keeps its caller small.
        if (__builtin_expect((decision & ~kLevelMask) == 0, 1))
        {
            return static_cast<PelmLogLevel>(decision & kLevelMask);
        }
        return MarkedThreshold(sender, decision);
    }

    PelmLogLevel Global() const
    {
        return static_cast<PelmLogLevel>(decision_.load(std::memory_order_acquire) & kLevelMask);
    }

    // Adds key to the registry, for good, with the entries of its senders.
    void Register(const std::string &key);

    // Replaces every level with settings. False, changing nothing, when a
    // pattern is empty.
    bool Replace(const LevelSettings &settings);

    // Sets the level of pattern ("*": the global minimum). False, changing
    // nothing, when it is empty.
    bool Set(std::string_view pattern, PelmLogLevel level);

    // The level in force for key.
    PelmLogLevel LevelOfKey(std::string_view key) const;

    // In the child of a fork, before any other thread exists there.
    void ResetAfterFork();

private:
    static constexpr std::uint64_t kLevelMask = 0xff;
    static constexpr unsigned kGroups = 56;

    struct Pattern
    {
        std::string text;
        PatternSpecificity specificity;
        PelmLogLevel level;
        // When it was set, against patterns of equal specificity.
        std::uint64_t order;
    };

    struct SenderLevel
    {
        std::atomic<int> level{PELM_LOG_INFO};
    };

    // The bit of sender's group in the decision word: a mix of its length and
    // at most 17 of its bytes, cheap enough for every trace.
    static std::uint64_t GroupBit(std::string_view sender);

    // ThresholdOf while some group is marked, with the decision word it read.
    PelmLogLevel MarkedThreshold(std::string_view sender, std::uint64_t decision) const;
    // The entry's level, for a sender in a marked group. Never inlined, so
    // that a sender in an unmarked group saves the registers it needs.
    __attribute__((noinline)) PelmLogLevel EntryThreshold(std::string_view sender,
                                                          PelmLogLevel global) const;

    // The rest runs under mutex_.
    void SetUnlocked(std::string_view pattern, PelmLogLevel level);
    PelmLogLevel KeyLevel(std::string_view key) const;
    // The most permissive level of sender's registered keys, counting
    // newKey as registered.
    PelmLogLevel SenderLevelOf(std::string_view sender, std::string_view newKey) const;
    // Works every entry out again and publishes the result.
    void Recompute();
    void Publish(std::uint64_t groups);

    // The global minimum and the marked groups. Static: there is one set of
    // levels in the process (the manager's), and at a fixed address a trace
    // reads it with one load, where a member would take a second one, to
    // reach the object, right after the session gate's locked increment.
    static std::atomic<std::uint64_t> decision_;

    SubModuleRegistry &registry_;
    ConcurrentStringTable<SenderLevel> senders_;

    mutable ForkSafe<std::mutex> mutex_;
    PelmLogLevel global_ = PELM_LOG_INFO;
    std::vector<Pattern> patterns_;
    std::uint64_t nextOrder_ = 0;
};

} // namespace pelmbaseutil

#endif

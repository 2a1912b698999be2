/*
 * Decides the threshold for each sender from level patterns that are set for registration keys.
 * Changes happen under mutex_: they update the patterns or the registered keys, work out the level
 * of each sender entry affected and then publish one atomic word. That word holds the global level
 * and a mark for each group of senders in which some level differs from it. A trace thus needs the
 * entry table only when its group is marked, and the threshold lookup does not take mutex_.
 * Entries have to be stored before the word that announces them.
 */
#include "levels/TraceLevels.h"

#include "format/TraceLineFormat.h"

#include <algorithm>
#include <cstring>

namespace pelmbaseutil
{

namespace
{

// Calls visit(position) for each of the first TraceLevels::kMaxSplits
// occurrences of c in name.
template <typename Visit>
void ForEachSplit(std::string_view name, char c, Visit &&visit)
{
    std::size_t at = name.find(c);
    for (std::size_t splits = 0; at != std::string_view::npos && splits < TraceLevels::kMaxSplits;
         ++splits, at = name.find(c, at + 1))
    {
        visit(at);
    }
}

// name with the byte at position made c.
std::string WithByteAt(std::string_view name, std::size_t position, char c)
{
    std::string changed(name);
    // Exactly one byte changes and the others of its kind stay: the key "A_B_C" yields the senders
    // "A B_C" and "A_B C".
    changed[position] = c;
    return changed;
}

} // namespace

// Starts with the info level and no group marked, so before the first Publish a sender gets that
// level without a lookup.
std::atomic<std::uint64_t> TraceLevels::decision_{PELM_LOG_INFO};

std::uint64_t TraceLevels::GroupBit(std::string_view sender)
{
    std::uint64_t mix = sender.size();
    if (sender.size() >= 8)
    {
        // Its first and last eight bytes and the one in the middle.
        std::uint64_t front = 0;
        std::uint64_t back = 0;
        std::memcpy(&front, sender.data(), 8);
        std::memcpy(&back, sender.data() + sender.size() - 8, 8);
        const auto middle = static_cast<unsigned char>(sender[sender.size() / 2]);
        // In a sender of eight bytes, front and back are the same bytes; the rotation by 29 bits
        // keeps them from cancelling out in the XOR.
        mix ^= front ^ ((back << 29) | (back >> 35)) ^ (std::uint64_t{middle} << 40);
    }
    else
    {
        for (const char c : sender)
        {
            // Makes the order of the bytes count: starting from the size 2, "ab" gives 47127 and
            // "ba" gives 47257.
            mix = mix * 131 + static_cast<unsigned char>(c);
        }
    }
    // The high half of a product depends on every bit of mix; scaled to the
    // groups by a multiplication rather than a division.
    const std::uint64_t high = (mix * 0x9E3779B97F4A7C15ULL) >> 32;
    // high is below 2^32, so the scaled value lies in 0 to kGroups - 1; a high of 2^31 picks the
    // group half-way. The 8 keeps the marks above the low byte.
    return std::uint64_t{1} << (8 + ((high * kGroups) >> 32));
}

PelmLogLevel TraceLevels::MarkedThreshold(std::string_view sender, std::uint64_t decision) const
{
    const auto global = static_cast<PelmLogLevel>(decision & kLevelMask);
    // A clear bit means that no entry in the group differs from the global level. A set bit may
    // come from another sender that shares the group, so only the entry can tell.
    return (decision & GroupBit(sender)) == 0 ? global : EntryThreshold(sender, global);
}

PelmLogLevel TraceLevels::EntryThreshold(std::string_view sender, PelmLogLevel global) const
{
    const SenderLevel *entry = senders_.Find(sender);
    return entry != nullptr
               ? static_cast<PelmLogLevel>(entry->level.load(std::memory_order_relaxed))
               : global;
}

void TraceLevels::Register(const std::string &key)
{
    if (registry_.Find(key) != nullptr)
    {
        return;
    }
    const std::lock_guard<std::mutex> lock(mutex_.Get());
    // Asked again under the lock, as another thread may have registered the key since the first
    // look.
    if (registry_.Find(key) != nullptr)
    {
        return;
    }
    // The entries first, so that a trace that finds the key registered finds
    // its level too.
    std::uint64_t groups = decision_.load(std::memory_order_relaxed) & ~kLevelMask;
    ForEachSplit(key, '_',
                 [&](std::size_t at)
                 {
                     const std::string sender = WithByteAt(key, at, ' ');
                     // The key is not in the registry yet, so it is passed along to be counted as
                     // if it were.
                     const PelmLogLevel level = SenderLevelOf(sender, key);
                     senders_.Insert(sender).level.store(level, std::memory_order_relaxed);
                     if (level != global_)
                     {
                         // Marks are only added here. One that is no longer needed costs a lookup
                         // but gives no wrong level, and the next Recompute drops it.
                         groups |= GroupBit(sender);
                     }
                 });
    Publish(groups);
    registry_.Insert(key);
}

bool TraceLevels::Replace(const LevelSettings &settings)
{
    const auto empty = [](const TraceLevelPattern &pattern) { return pattern.pattern.empty(); };
    // Checked before anything is changed, so a refused call leaves the old settings whole.
    if (std::any_of(settings.patterns.begin(), settings.patterns.end(), empty))
    {
        return false;
    }
    const std::lock_guard<std::mutex> lock(mutex_.Get());
    patterns_.clear();
    global_ = KnownLevel(settings.minimum);
    for (const TraceLevelPattern &pattern : settings.patterns)
    {
        // Applied in order, so a later duplicate replaces an earlier one, and a "*" among the
        // patterns overrides the minimum.
        SetUnlocked(pattern.pattern, pattern.level);
    }
    Recompute();
    return true;
}

bool TraceLevels::Set(std::string_view pattern, PelmLogLevel level)
{
    if (pattern.empty())
    {
        return false;
    }
    const std::lock_guard<std::mutex> lock(mutex_.Get());
    SetUnlocked(pattern, level);
    // Needed even when only the global level changed: entries without a pattern of their own store
    // it, and the marks are relative to it.
    Recompute();
    return true;
}

PelmLogLevel TraceLevels::LevelOfKey(std::string_view key) const
{
    const std::lock_guard<std::mutex> lock(mutex_.Get());
    return KeyLevel(key);
}

void TraceLevels::ResetAfterFork()
{
    mutex_.ResetAfterFork();
    senders_.ResetAfterFork();
}

void TraceLevels::SetUnlocked(std::string_view pattern, PelmLogLevel level)
{
    std::string normalised = NormalisedPattern(pattern);
    level = KnownLevel(level);
    // "*" is kept in global_ and never in patterns_, where KeyLevel would have to match it against
    // each key; "**" ends up here too.
    if (normalised == kEveryKey)
    {
        global_ = level;
        return;
    }
    // Setting a pattern again makes it the last one set.
    const auto same = [&](const Pattern &existing) { return existing.text == normalised; };
    patterns_.erase(std::remove_if(patterns_.begin(), patterns_.end(), same), patterns_.end());
    // Worked out before the text is moved into the new entry.
    const PatternSpecificity specificity = SpecificityOf(normalised);
    patterns_.push_back(Pattern{std::move(normalised), specificity, level, nextOrder_++});
}

PelmLogLevel TraceLevels::KeyLevel(std::string_view key) const
{
    const Pattern *best = nullptr;
    for (const Pattern &pattern : patterns_)
    {
        // The cheap comparison comes before the match. For "Billing_Tax", "Billing_*" with 8
        // literal bytes beats "*_Tax" with 4, whichever was set last.
        const bool beats =
            best == nullptr || pattern.specificity.MoreSpecificThan(best->specificity) ||
            (pattern.specificity == best->specificity && pattern.order > best->order);
        if (beats && PatternMatches(pattern.text, key))
        {
            best = &pattern;
        }
    }
    return best != nullptr ? best->level : global_;
}

PelmLogLevel TraceLevels::SenderLevelOf(std::string_view sender, std::string_view newKey) const
{
    // Levels are numbered from the most severe, so the most permissive is the
    // greatest.
    int level = 0;
    ForEachSplit(sender, ' ',
                 [&](std::size_t at)
                 {
                     const std::string key = WithByteAt(sender, at, '_');
                     if (key == newKey || registry_.Find(key) != nullptr)
                     {
                         // One sender can stand for several keys: "A B C" may come from "A_B C" or
                         // "A B_C". If both are registered, the more permissive level applies, so
                         // neither loses traces it asked for.
                         level = std::max<int>(level, KeyLevel(key));
                     }
                 });
    // 0 means that no registered key was found for the sender.
    return level == 0 ? global_ : static_cast<PelmLogLevel>(level);
}

void TraceLevels::Recompute()
{
    // Starts from no marks, unlike Register, so groups whose senders are all back at the global
    // level become unmarked.
    std::uint64_t groups = 0;
    senders_.ForEachEntry(
        [&](std::string_view sender, SenderLevel &entry)
        {
            // An empty newKey matches nothing, since each key tried contains at least the '_' put
            // into it.
            const PelmLogLevel level = SenderLevelOf(sender, {});
            entry.level.store(level, std::memory_order_relaxed);
            if (level != global_)
            {
                groups |= GroupBit(sender);
            }
        });
    Publish(groups);
}

void TraceLevels::Publish(std::uint64_t groups)
{
    // Release: a trace that reads this word sees the entries stored before it.
    decision_.store(groups | static_cast<std::uint64_t>(global_), std::memory_order_release);
}

} // namespace pelmbaseutil

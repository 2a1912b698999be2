#include "destinations/RecentLines.h"

#include "format/Utf8.h"

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>

namespace pelmbaseutil
{

namespace
{

// The recent line of parts, its text cut to fit RecentLines::kMaxLineBytes
// when it is longer (into cutText, which the line views); none when no cut
// fits.
std::optional<TraceLine> KeptLine(const LineStyle &style, const timespec &time,
                                  const TraceLineParts &parts, std::string &cutText)
{
    constexpr std::size_t kMaxLineBytes = RecentLines::kMaxLineBytes;
    if (parts.text.size() <= kMaxLineBytes)
    {
        const TraceLine whole(style, time, parts, true);
        if (whole.Size() <= kMaxLineBytes)
        {
            return whole;
        }
    }
    // Cut before it is composed, so that no escape is cut.
    TraceLineParts cut = parts;
    const auto cutAt = [&](std::size_t limit)
    {
        cutText.assign(CutAtCharacter(parts.text, limit)).append(RecentLines::kCutMark);
        cut.text = cutText;
        return TraceLine(style, time, cut, true);
    };
    const auto fits = [&](std::size_t limit) { return cutAt(limit).Size() <= kMaxLineBytes; };
    const std::size_t emptySize = cutAt(0).Size();
    if (emptySize > kMaxLineBytes)
    {
        return std::nullopt;
    }
    // A byte of text takes a byte of the line or more (escaped), so the room
    // left is the longest cut that can fit, and fits a text with no escape.
    std::size_t longest = std::min(parts.text.size(), kMaxLineBytes - emptySize);
    if (!fits(longest))
    {
        std::size_t fitting = 0;
        while (longest - fitting > 1)
        {
            const std::size_t middle = fitting + (longest - fitting) / 2;
            if (fits(middle))
            {
                fitting = middle;
            }
            else
            {
                longest = middle;
            }
        }
        longest = fitting;
    }
    return cutAt(longest);
}

// A crash report writes what it can; a failed write has no one to tell.
void WriteBytes(int fd, const char *bytes, std::size_t size)
{
    const ssize_t written = ::write(fd, bytes, size);
    static_cast<void>(written);
}

} // namespace

RecentLines::RecentLines(std::size_t lines)
    : capacity_(std::min(kMaxBytes, lines * kMaxLineBytes)),
      bytes_(capacity_ > 0 ? new char[capacity_] : nullptr), lines_(lines)
{
}

void RecentLines::Keep(const LineStyle &style, const timespec &time, const TraceLineParts &parts)
{
    if (lines_.empty())
    {
        return;
    }
    std::string cutText;
    const std::optional<TraceLine> line = KeptLine(style, time, parts, cutText);
    if (!line)
    {
        return;
    }
    const std::lock_guard<std::mutex> lock(mutex_.Get());
    const std::size_t offset = MakeRoom(line->Size());
    line->WriteTo(bytes_.get() + offset);
    lines_[(oldest_ + held_) % lines_.size()] =
        Kept{static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(line->Size())};
    ++held_;
}

std::size_t RecentLines::MakeRoom(std::size_t size)
{
    for (;;)
    {
        if (held_ == 0)
        {
            return 0;
        }
        if (held_ < lines_.size())
        {
            const std::size_t end = NewestEnd();
            if (Wrapped())
            {
                if (end + size <= Oldest().offset)
                {
                    return end;
                }
            }
            else if (end + size <= capacity_)
            {
                return end;
            }
            else if (size <= Oldest().offset)
            {
                olderEnd_ = end;
                return 0;
            }
        }
        DropOldest();
    }
}

void RecentLines::DropOldest()
{
    oldest_ = (oldest_ + 1) % lines_.size();
    --held_;
}

std::string_view RecentLines::TakeKeptLines()
{
    if (held_ == 0)
    {
        return {};
    }
    const std::size_t from = Oldest().offset;
    const std::size_t end = NewestEnd();
    held_ = 0;
    if (from < end)
    {
        return {bytes_.get() + from, end - from};
    }
    // Wrapped: the older lines turned to the front, before the newer ones,
    // with the bytes between them behind.
    std::rotate(bytes_.get(), bytes_.get() + from, bytes_.get() + olderEnd_);
    return {bytes_.get(), olderEnd_ - from + end};
}

void RecentLines::WriteKeptLinesTo(int fd)
{
    if (lines_.empty() || !mutex_.Get().try_lock())
    {
        return;
    }
    if (Wrapped())
    {
        WriteBytes(fd, bytes_.get() + Oldest().offset, olderEnd_ - Oldest().offset);
        WriteBytes(fd, bytes_.get(), NewestEnd());
    }
    else if (held_ > 0)
    {
        WriteBytes(fd, bytes_.get() + Oldest().offset, NewestEnd() - Oldest().offset);
    }
    mutex_.Get().unlock();
}

void RecentLines::ResetAfterFork()
{
    mutex_.ResetAfterFork();
    held_ = 0;
}

} // namespace pelmbaseutil

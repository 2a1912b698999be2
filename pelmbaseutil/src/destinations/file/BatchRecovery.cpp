#include "destinations/file/BatchRecovery.h"

#include "base/Clock.h"
#include "base/TestHooks.h"
#include "base/WriteAll.h"
#include "destinations/file/MappedBatchFile.h"
#include "format/QuotedForLine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace pelmbaseutil
{

namespace
{

// How far past where an interrupted append began its lines may start: the
// note before them, and a few lines other writers slipped in between.
constexpr std::size_t kAppendSlack = 64 * 1024;

std::uint64_t SizeOf(int fd)
{
    struct stat status
    {
    };
    return ::fstat(fd, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

// How many of the first bytes of lines already end the log, written there
// from from on by a write that a death interrupted (cut short, even inside a
// line, when a fatal signal came in the middle of it).
std::size_t AlreadyAppended(const LogFolder &folder, const std::string &logName, std::uint64_t from,
                            std::string_view lines)
{
    // The appending descriptor cannot read.
    std::string failure;
    const UniqueFd log = folder.OpenForUpdate(logName, 0, false, failure);
    if (!log.IsOpen())
    {
        return 0;
    }
    const std::uint64_t size = SizeOf(log.Get());
    if (size <= from)
    {
        return 0;
    }
    std::string tail(
        static_cast<std::size_t>(std::min<std::uint64_t>(size - from, lines.size() + kAppendSlack)),
        '\0');
    const std::uint64_t start = size - tail.size();
    const ssize_t got = ::pread(log.Get(), tail.data(), tail.size(), static_cast<off_t>(start));
    if (got != static_cast<ssize_t>(tail.size()))
    {
        return 0;
    }
    // The earliest place from which the rest of the log is a start of lines.
    for (std::size_t at = 0; at < tail.size(); ++at)
    {
        const std::size_t length = tail.size() - at;
        if (length <= lines.size() && std::memcmp(tail.data() + at, lines.data(), length) == 0)
        {
            return length;
        }
    }
    return 0;
}

RecoveryEvent Problem(const LogFolder &folder, const std::string &name, const std::string &what)
{
    return RecoveryEvent{false, 0, what + " " + QuotedForLine(folder.PathOf(name))};
}

// One buffer file of a dead owner, open in buffer.
RecoveryEvent AppendLeft(const LogFolder &folder, const std::string &name,
                         const std::string &logName, pid_t owner, MappedBatchFile &buffer,
                         mode_t mode, const LineStyle &style)
{
    MappedBatchHeader &header = buffer.Header();
    const std::string_view lines(buffer.Data(), header.wholeBytes.load(std::memory_order_acquire));
    OpenedFile log;
    if (!lines.empty())
    {
        log = folder.OpenForAppending(logName, mode);
        if (!log.fd.IsOpen())
        {
            return Problem(folder, logName, "cannot recover into (" + log.failure + ")");
        }
    }
    std::uint64_t count = 0;
    const std::size_t already =
        lines.empty() || header.appending.load(std::memory_order_acquire) == 0
            ? 0
            : AlreadyAppended(folder, logName, header.appendingFrom, lines);
    if (already < lines.size())
    {
        // The rest of a line cut in the log ends it before the note.
        const std::size_t cutLineEnd =
            already == 0 || lines[already - 1] == '\n' ? already : lines.find('\n', already) + 1;
        const std::string_view rest = lines.substr(cutLineEnd);
        count = static_cast<std::uint64_t>(std::count(rest.begin(), rest.end(), '\n'));
        std::string run(lines.substr(already, cutLineEnd - already));
        AppendTraceLine(run, style, WallClockNow(),
                        TraceLineParts{PELM_LOG_WARNING,
                                       kManagerSender,
                                       "the " + std::to_string(count) +
                                           " lines below were recovered from process " +
                                           std::to_string(owner) +
                                           " after it stopped without writing them",
                                       {},
                                       Redirect::None});
        run.append(rest);
        header.appendingFrom.store(SizeOf(log.fd.Get()), std::memory_order_relaxed);
        header.appending.store(1, std::memory_order_release);
        int error = 0;
        WriteAll(log.fd.Get(), run.data(), run.size(), error);
        if (error != 0)
        {
            return Problem(folder, logName,
                           "cannot append " + std::to_string(count) + " recovered lines (" +
                               std::strerror(error) + "; kept in " + name + ") to");
        }
        testhooks::RecoveryAppended();
    }
    // The lock goes with the mapping's descriptor: removed first, so that no
    // other recovery can take the file in between.
    folder.Remove(name);
    buffer.Unmap();
    return RecoveryEvent{true, count,
                         "recovered " + std::to_string(count) + " lines of process " +
                             std::to_string(owner) + " into " +
                             QuotedForLine(folder.PathOf(logName))};
}

} // namespace

std::vector<RecoveryEvent> RecoverBatches(const LogFolder &folder, mode_t mode,
                                          const LineStyle &style)
{
    std::vector<RecoveryEvent> events;
    std::vector<std::string> names = folder.Names();
    std::sort(names.begin(), names.end());
    for (const std::string &name : names)
    {
        std::string logName;
        pid_t owner = 0;
        if (!MappedBatchFile::ParseName(name, logName, owner))
        {
            continue;
        }
        MappedBatchFile buffer;
        std::string failure;
        if (buffer.OpenLeft(folder, name, owner, failure))
        {
            RecoveryEvent event = AppendLeft(folder, name, logName, owner, buffer, mode, style);
            if (!event.recovered || event.lines > 0)
            {
                events.push_back(std::move(event));
            }
        }
        else if (!failure.empty())
        {
            events.push_back(Problem(folder, name, "refused the batch buffer (" + failure + ")"));
        }
    }
    return events;
}

} // namespace pelmbaseutil

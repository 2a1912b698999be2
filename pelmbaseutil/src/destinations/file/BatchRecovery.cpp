#include "destinations/file/BatchRecovery.h"

#include "base/Clock.h"
#include "base/FileSizeLimit.h"
#include "base/TestHooks.h"
#include "base/WriteAll.h"
#include "destinations/file/AppendedBefore.h"
#include "destinations/file/LeftBatchBuffer.h"
#include "destinations/file/MappedBatchFile.h"
#include "format/QuotedForLine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

namespace pelmbaseutil
{

namespace
{

// At most this many appended buffers wait, each with its descriptor open and
// its lock held, for one fdatasync of their log.
constexpr std::size_t kMaxAwaitingSync = 64;

RecoveryEvent Problem(const LogFolder &folder, const std::string &name, const std::string &what)
{
    return RecoveryEvent{false, 0, what + " " + QuotedForLine(folder.PathOf(name))};
}

// The buffers whose lines went to one log, each kept claimed until that log
// is durable: a recovery that dies first leaves them for the next one, which
// finds their lines in the log and appends none again.
class LogAppends
{
public:
    LogAppends(const LogFolder &folder, const RecoverySettings &settings,
               const std::function<void(RecoveryEvent)> &tell)
        : folder_(folder), settings_(settings), tell_(tell)
    {
    }
    LogAppends(const LogAppends &) = delete;
    LogAppends &operator=(const LogAppends &) = delete;

    // Appends the lines of buffer, claimed at name, to logName; tells why not
    // and lets go of it when it cannot.
    void Append(const std::string &name, const std::string &logName, pid_t owner,
                LeftBatchBuffer buffer);
    // Makes the log durable, then removes each buffer and tells.
    void Finish();

private:
    struct AwaitingSync
    {
        std::string name;
        LeftBatchBuffer buffer;
        RecoveryEvent event;
    };

    bool OpenLog(const std::string &logName, std::string &failure);
    // Appends what of lines the log does not hold yet; false with the
    // failure told.
    bool AppendLines(const std::string &name, const std::string &logName, pid_t owner,
                     const LeftBatchBuffer &buffer, std::uint64_t &count);

    const LogFolder &folder_;
    const RecoverySettings &settings_;
    const std::function<void(RecoveryEvent)> &tell_;
    std::string logName_;
    OpenedFile log_;
    // The log did not exist: its name in the folder must be durable too.
    bool logCreated_ = false;
    std::vector<AwaitingSync> awaiting_;
};

void LogAppends::Append(const std::string &name, const std::string &logName, pid_t owner,
                        LeftBatchBuffer buffer)
{
    if (logName != logName_ || awaiting_.size() >= kMaxAwaitingSync)
    {
        Finish();
    }
    std::string failure;
    if (!log_.fd.IsOpen() && !OpenLog(logName, failure))
    {
        tell_(Problem(folder_, logName,
                      "cannot recover into (" + failure + "; kept in " + name + ")"));
        return;
    }
    std::uint64_t count = 0;
    if (!AppendLines(name, logName, owner, buffer, count))
    {
        return;
    }
    awaiting_.push_back(
        AwaitingSync{name, std::move(buffer),
                     RecoveryEvent{true, count,
                                   "recovered " + std::to_string(count) + " lines of process " +
                                       std::to_string(owner) + " into " +
                                       QuotedForLine(folder_.PathOf(logName))}});
}

bool LogAppends::OpenLog(const std::string &logName, std::string &failure)
{
    // Looked at first: a FIFO, device or link planted at the log's name is
    // not even opened.
    struct stat status
    {
    };
    logCreated_ = !folder_.StatusAt(logName, status);
    if (!logCreated_)
    {
        failure = RefusalOf(status, false);
        if (!failure.empty())
        {
            return false;
        }
    }
    // Read too: an interrupted append is looked for in it.
    log_ = folder_.OpenForAppending(logName, settings_.mode, true);
    failure = log_.failure;
    logName_ = log_.fd.IsOpen() ? logName : std::string();
    return log_.fd.IsOpen();
}

bool LogAppends::AppendLines(const std::string &name, const std::string &logName, pid_t owner,
                             const LeftBatchBuffer &buffer, std::uint64_t &count)
{
    const std::string &lines = buffer.Lines();
    const std::size_t already =
        buffer.WasAppending() ? AlreadyAppended(log_.fd.Get(), buffer.AppendingFrom(), lines) : 0;
    if (already == lines.size())
    {
        return true;
    }
    // The rest of a line cut in the log ends it before the note.
    const std::size_t cutLineEnd =
        already == 0 || lines[already - 1] == '\n' ? already : lines.find('\n', already) + 1;
    const std::string_view rest = std::string_view(lines).substr(cutLineEnd);
    count = static_cast<std::uint64_t>(std::count(rest.begin(), rest.end(), '\n'));
    std::string run(lines, already, cutLineEnd - already);
    AppendTraceLine(run, settings_.style, WallClockNow(),
                    TraceLineParts{PELM_LOG_WARNING,
                                   kManagerSender,
                                   "the " + std::to_string(count) +
                                       " lines below were recovered from process " +
                                       std::to_string(owner) +
                                       " after it stopped without writing them",
                                   {},
                                   Redirect::None});
    run.append(rest);
    struct stat status
    {
    };
    int error = 0;
    if (::fstat(log_.fd.Get(), &status) != 0)
    {
        error = errno;
    }
    // Past the file size limit the write would raise SIGXFSZ, which ends the
    // starting host unless it ignores it.
    else if (!FitsUnder(FileSizeLimit(), static_cast<std::uint64_t>(status.st_size), run.size()))
    {
        error = EFBIG;
    }
    else if (!buffer.RecordAppending(static_cast<std::uint64_t>(status.st_size)))
    {
        error = errno;
    }
    else
    {
        WriteAll(log_.fd.Get(), run.data(), run.size(), error);
    }
    if (error != 0)
    {
        tell_(Problem(folder_, logName,
                      "cannot append " + std::to_string(count) + " recovered lines (" +
                          std::strerror(error) + "; kept in " + name + ") to"));
        return false;
    }
    testhooks::RecoveryAppended();
    return true;
}

void LogAppends::Finish()
{
    if (!awaiting_.empty())
    {
        const bool durable = ::fdatasync(log_.fd.Get()) == 0 && (!logCreated_ || folder_.Sync());
        const int error = errno;
        if (durable)
        {
            testhooks::RecoveryDurable();
        }
        for (AwaitingSync &appended : awaiting_)
        {
            if (!durable)
            {
                // Kept: the next recovery finds the lines in the log.
                tell_(Problem(folder_, logName_,
                              "cannot make the recovered lines durable (" +
                                  std::string(std::strerror(error)) + "; kept in " + appended.name +
                                  ") in"));
                continue;
            }
            appended.buffer.Remove(folder_, appended.name);
            if (appended.event.lines > 0)
            {
                tell_(std::move(appended.event));
            }
        }
        awaiting_.clear();
    }
    log_ = OpenedFile();
    logName_.clear();
}

} // namespace

BuffersLeft RecoverBatches(const LogFolder &folder, std::vector<std::string> names,
                           const RecoverySettings &settings, const std::function<bool()> &stop,
                           const std::function<void(RecoveryEvent)> &tell)
{
    BuffersLeft left;
    std::sort(names.begin(), names.end());
    LogAppends appends(folder, settings, tell);
    bool first = true;
    for (auto name = names.begin(); name != names.end(); ++name)
    {
        std::string logName;
        pid_t owner = 0;
        if (!MappedBatchFile::ParseName(*name, logName, owner))
        {
            continue;
        }
        if (!first && stop())
        {
            left.notReached.assign(name, names.end());
            break;
        }
        first = false;
        LeftBatchBuffer buffer;
        std::string reason;
        switch (buffer.Take(folder, *name, owner, reason))
        {
        case LeftBatchBuffer::Claim::Taken:
            if (buffer.Lines().empty())
            {
                // Nothing to append, so nothing to wait for.
                buffer.Remove(folder, *name);
            }
            else
            {
                appends.Append(*name, logName, owner, std::move(buffer));
            }
            break;
        case LeftBatchBuffer::Claim::Held:
            left.held.push_back(*name);
            break;
        case LeftBatchBuffer::Claim::Gone:
            break;
        case LeftBatchBuffer::Claim::Refused:
            tell(Problem(folder, *name, "refused the batch buffer (" + reason + ")"));
            break;
        }
    }
    appends.Finish();
    return left;
}

} // namespace pelmbaseutil

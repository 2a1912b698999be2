/*
 * Turns trace calls into formatted lines and sends each, once its level passes, to a file module's
 * writer or to the default destination. When a file module's name is refused or its file is
 * unavailable, the line goes to the default destination with a marker before its text. The outcome
 * of a trace write, a flush or a reopen goes to Report, which may turn it into a warning line of
 * the manager's own. The trace methods share one line buffer per thread, and flushing, reopening,
 * statistics and the reset after a fork walk the same collection of writers.
 */
#include "TraceSession.h"

#include "Clock.h"
#include "FileModuleName.h"
#include "QuotedForLine.h"
#include "TimeStamp.h"
#include "WriteAll.h"

#include <filesystem>
#include <unistd.h>
#include <utility>

namespace pelmbaseutil
{

namespace
{

// Each thread builds its lines in a buffer of its own, kept between calls so
// that a line costs no allocation once the buffer is large enough; one grown
// by a huge line is given back.
thread_local std::string threadLine;
constexpr std::size_t kLineBufferKept = 64 * 1024;

// The reference is good only until the same thread calls again, since each call empties the one
// buffer. WriteToFileModule must therefore be done with its line before it falls back to
// WriteToDefault, which builds the next one in the same place.
std::string &FreshLine()
{
    // clear() keeps the capacity, so it takes the swap with an empty string to release the memory.
    // After a line of 100 KiB the next call finds a capacity above 65536 and starts small again.
    if (threadLine.capacity() > kLineBufferKept)
    {
        std::string().swap(threadLine);
    }
    threadLine.clear();
    return threadLine;
}

// Quotes at most the first bytes of a name as long as the longest accepted
// one, so that a huge refused name does not make a huge line.
std::string Marker(std::string_view what, std::string_view fileModule)
{
    std::string marker = "[file module ";
    marker += what;
    marker += ": ";
    marker += QuotedForLine(fileModule.substr(0, kMaxFileModuleNameBytes));
    // The dots tell a cut name from one that is exactly kMaxFileModuleNameBytes long.
    if (fileModule.size() > kMaxFileModuleNameBytes)
    {
        marker += "...";
    }
    marker += "] ";
    return marker;
}

// Splits the path, for example "/var/log/app.log" into "/var/log" and "app.log", then opens the
// folder and, through it, the file. Each null return leaves its reason in failure.
std::unique_ptr<FileWriter> OpenDestinationFile(const std::string &path,
                                                const FileSettings &settings, std::string &failure)
{
    // A C string ends at its first zero byte, so the system would see a shorter path than the one
    // asked for.
    if (path.find('\0') != std::string::npos)
    {
        failure = "the path holds a zero byte";
        return nullptr;
    }
    const std::filesystem::path file(path);
    const std::string name = file.filename().string();
    // A path ending in a slash, such as "logs/", has an empty filename(), while "." and ".." name
    // folders.
    if (name.empty() || name == "." || name == "..")
    {
        failure = "not a file name: " + path;
        return nullptr;
    }
    std::shared_ptr<const LogFolder> folder = LogFolder::Open(file.parent_path().string(), failure);
    if (folder == nullptr)
    {
        return nullptr;
    }
    OpenedFile opened = folder->OpenForAppending(name, settings.fileMode);
    if (!opened.fd.IsOpen())
    {
        failure = "cannot open " + path + ": " + opened.failure;
        return nullptr;
    }
    return std::make_unique<FileWriter>(std::move(folder), name, std::move(opened), settings,
                                        nullptr);
}

} // namespace

// Checks the options and opens the default destination before a session is constructed, so a
// failure returns null and leaves no half-built session behind.
std::unique_ptr<TraceSession> TraceSession::Open(const DebugMgrOptions &options,
                                                 const TraceLevels &levels, std::string &failure)
{
    if (options.maxOpenFiles == 0)
    {
        failure = "maxOpenFiles must be at least 1";
        return nullptr;
    }
    std::unique_ptr<FileWriter> defaultWriter;
    switch (options.destination)
    {
    case TraceDestination::StandardError:
        defaultWriter = std::make_unique<FileWriter>(STDERR_FILENO, "standard error");
        break;
    case TraceDestination::StandardOutput:
        defaultWriter = std::make_unique<FileWriter>(STDOUT_FILENO, "standard output");
        break;
    // The writer stays null, which is how the rest of the session recognises that there is no
    // default destination.
    case TraceDestination::Discard:
        break;
    case TraceDestination::File:
        defaultWriter = OpenDestinationFile(options.destinationFile,
                                            FileSettings{static_cast<mode_t>(options.fileMode),
                                                         options.batchBytes, options.maxFileBytes,
                                                         options.maxFiles},
                                            failure);
        if (defaultWriter == nullptr)
        {
            return nullptr;
        }
        break;
    // An enum can hold a value that matches no enumerator, such as one cast from an integer.
    default:
        failure = "unknown trace destination";
        return nullptr;
    }
    return std::unique_ptr<TraceSession>(
        new TraceSession(options, levels, std::move(defaultWriter)));
}

// writers_ takes ownership of the default writer and hands back the plain pointer kept in
// defaultWriter_, so writers_ must be initialised first. Both lambdas capture this, which ties
// them to the session's address.
TraceSession::TraceSession(const DebugMgrOptions &options, const TraceLevels &levels,
                           std::unique_ptr<FileWriter> defaultWriter)
    : levels_(levels), batching_(options.batchBytes > 0),
      defaultWriter_(defaultWriter != nullptr ? writers_.Add(std::move(defaultWriter)) : nullptr),
      fileModules_(options.fileModuleFolder,
                   FileSettings{static_cast<mode_t>(options.fileMode), options.batchBytes,
                                options.maxFileBytes, options.maxFiles},
                   options.maxOpenFiles, writers_,
                   [this](std::string_view name, const std::string &reason)
                   { ReportCannotOpen(name, reason); }),
      flusher_([this] { FlushDue(); })
{
}

TraceSession::~TraceSession()
{
    // The destructor's body runs before the members are destroyed, so the flush can still reach
    // the writers and report failures.
    Flush();
}

// A line dropped for its level ends the expression with true, so false means that a line which
// passed was not written.
bool TraceSession::Trace(PelmLogLevel level, std::string_view sender, std::string_view text)
{
    return !Passes(level, sender) || WriteToDefault(level, sender, {}, text);
}

// False does not mean that the text is gone: after a refused name or an unavailable file it may
// stand in the default destination. A refused name gives false even when the level drops the line.
bool TraceSession::AppTrace(PelmLogLevel level, std::string_view sender, std::string_view text,
                            std::string_view fileModule)
{
    // A refused name is reported whatever the level.
    if (!IsPlainFileModuleName(fileModule))
    {
        refusedNames_.fetch_add(1, std::memory_order_relaxed);
        if (Passes(level, sender))
        {
            WriteToDefault(level, sender, Marker("rejected", fileModule), text);
        }
        return false;
    }
    // Done before WriterOf, so that a dropped line never asks for the file's writer.
    if (!Passes(level, sender))
    {
        return true;
    }
    FileWriter *writer = fileModules_.WriterOf(fileModule);
    if (writer != nullptr && WriteToFileModule(*writer, level, sender, text, fileModule))
    {
        return true;
    }
    // When there is a writer, WriteToFileModule has already dealt with the failure, and falling
    // back here too could write the line twice.
    if (writer == nullptr)
    {
        fileModules_.CountLost(fileModule);
        WriteToDefault(level, sender, Marker("unavailable", fileModule), text);
    }
    return false;
}

bool TraceSession::WriteToFileModule(FileWriter &writer, PelmLogLevel level,
                                     std::string_view sender, std::string_view text,
                                     std::string_view fileModule)
{
    std::string &line = FreshLine();
    AppendTraceLine(line, TimeStampOf(WallClockNow()), level, sender, {}, text);
    const FileWriter::Outcome outcome = writer.Write(level, line);
    // Comes before the fallback below, so that a warning about the file precedes the redirected
    // line.
    Report(outcome, &writer, fileModule);
    switch (outcome.result)
    {
    case FileWriter::Result::Written:
        if (batching_)
        {
            flusher_.EnsureRunning();
        }
        return true;
    case FileWriter::Result::Lost:
        return false;
    case FileWriter::Result::Unavailable:
        break;
    }
    // The line counts as lost for this file although its text goes on to the default destination.
    // The result of that second write is not needed, as the caller gets false either way.
    writer.CountLost();
    WriteToDefault(level, sender, Marker("unavailable", fileModule), text);
    return false;
}

bool TraceSession::WriteToDefault(PelmLogLevel level, std::string_view sender,
                                  std::string_view marker, std::string_view text)
{
    // With no default destination the line counts as dealt with, and no time is spent building it.
    if (defaultWriter_ == nullptr)
    {
        return true;
    }
    std::string &line = FreshLine();
    AppendTraceLine(line, TimeStampOf(WallClockNow()), level, sender, marker, text);
    const FileWriter::Outcome outcome = defaultWriter_->Write(level, line);
    Report(outcome, defaultWriter_, {});
    if (outcome.result == FileWriter::Result::Written && batching_)
    {
        flusher_.EnsureRunning();
    }
    return outcome.result == FileWriter::Result::Written;
}

// Flush, FlushDue and Reopen know only the writer and pass an empty fileModule; a warning about a
// failing file then names it by Where() alone.
void TraceSession::Report(const FileWriter::Outcome &outcome, const FileWriter *writer,
                          std::string_view fileModule)
{
    switch (outcome.report)
    {
    case FileWriter::Report::Nothing:
        return;
    case FileWriter::Report::CannotOpen:
        ReportCannotOpen(fileModule, outcome.reason);
        return;
    case FileWriter::Report::StartedFailing:
    {
        const bool isDefault = writer == defaultWriter_;
        std::string what = writer->Where();
        if (isDefault)
        {
            what = "the default destination " + what;
        }
        else if (!fileModule.empty())
        {
            what = "file module " + QuotedForLine(fileModule) + " (" + what + ")";
        }
        // isDefault sends the warning to standard error when the default destination is itself the
        // one failing.
        WriteOwnLine(PELM_LOG_WARNING,
                     "cannot write to " + what + ": " + QuotedForLine(outcome.reason) +
                         "; its lines are lost until it works again",
                     isDefault);
        return;
    }
    }
}

void TraceSession::ReportCannotOpen(std::string_view fileModule, const std::string &reason)
{
    // The manager's own lines follow the global minimum.
    if (KnownLevel(PELM_LOG_WARNING) <= levels_.Global())
    {
        WriteOwnLine(PELM_LOG_WARNING,
                     "cannot open file module " + QuotedForLine(fileModule) + ": " +
                         QuotedForLine(reason) +
                         "; its traces go to the default destination until it opens",
                     false);
    }
}

// Builds the line in a string of its own, leaving the thread's shared buffer alone. Without a
// default destination the line goes to standard error, so the manager's warnings show even when
// traces are discarded.
void TraceSession::WriteOwnLine(PelmLogLevel level, const std::string &text, bool toStandardError)
{
    std::string line;
    AppendTraceLine(line, TimeStampOf(WallClockNow()), level, kManagerSender, {}, text);
    if (toStandardError || defaultWriter_ == nullptr)
    {
        int ignored = 0;
        WriteAll(STDERR_FILENO, line.data(), line.size(), ignored);
        return;
    }
    // A failure here is counted by the default destination; saying so again
    // would go round in circles.
    defaultWriter_->Write(level, line);
}

void TraceSession::Flush()
{
    writers_.ForEach(
        [this](FileWriter &writer)
        {
            const FileWriter::Outcome outcome = writer.Flush();
            Report(outcome, &writer, {});
        });
}

void TraceSession::FlushDue()
{
    // One reading serves the whole walk, so the writers are all measured against the same instant.
    const std::int64_t now = MonotonicNanoseconds();
    writers_.ForEach(
        [this, now](FileWriter &writer)
        {
            const FileWriter::Outcome outcome = writer.FlushIfDue(now);
            Report(outcome, &writer, {});
        });
}

void TraceSession::Reopen()
{
    writers_.ForEach(
        [this](FileWriter &writer)
        {
            const FileWriter::Outcome outcome = writer.Reopen();
            Report(outcome, &writer, {});
        });
}

// Lists the default destination first, then the other writers, then the file modules without one.
// Counts are read one destination after another while traces may go on, so they need not belong to
// a single instant.
DebugMgrStats TraceSession::Stats()
{
    DebugMgrStats stats;
    stats.initialised = true;
    const auto add = [&stats](std::string destination, DestinationCounts counts)
    {
        stats.destinations.push_back(DestinationStats{std::move(destination), counts.linesWritten,
                                                      counts.linesLost,
                                                      std::move(counts.lastError)});
    };
    if (defaultWriter_ != nullptr)
    {
        add(defaultWriter_->Where(), defaultWriter_->Counts());
    }
    writers_.ForEach(
        [&](FileWriter &writer)
        {
            // The default writer is in writers_ too and would otherwise be listed twice.
            if (&writer != defaultWriter_)
            {
                add(writer.Where(), writer.Counts());
            }
        });
    fileModules_.ForEachWithoutWriter([&](const std::string &path, DestinationCounts counts)
                                      { add(path, std::move(counts)); });
    stats.refusedNames = refusedNames_.load(std::memory_order_relaxed);
    return stats;
}

// Meant for the child of a fork, where only the forking thread exists and a lock held by another
// thread would never be released.
void TraceSession::ResetAfterFork()
{
    writers_.ForEach([](FileWriter &writer) { writer.ResetAfterFork(); });
    fileModules_.ResetAfterFork();
    flusher_.ForgetAfterFork();
}

} // namespace pelmbaseutil

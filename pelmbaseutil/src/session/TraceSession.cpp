#include "session/TraceSession.h"

#include "base/Clock.h"
#include "base/WriteAll.h"
#include "destinations/stream/JournalStream.h"
#include "format/FileModuleName.h"
#include "format/QuotedForLine.h"
#include "format/StartRefusal.h"

#include <filesystem>
#include <unistd.h>
#include <utility>

namespace pelmbaseutil
{

namespace
{

LineStyle StyleOf(const DebugMgrOptions &options)
{
    LineStyle style;
    style.format = options.line.format;
    style.textTime.zone = options.line.timeZone;
    style.textTime.fractionDigits = options.line.timeMicroseconds ? 6 : 3;
    style.textTime.offset = options.line.timeOffset;
    return style;
}

FileSettings SettingsOf(const DebugMgrOptions &options)
{
    return FileSettings{static_cast<mode_t>(options.file.mode), options.file.batchBytes,
                        options.file.maxFileBytes, options.file.maxFiles, StyleOf(options)};
}

bool UsesSyslog(const DebugMgrOptions &options)
{
    return options.destination == TraceDestination::Syslog ||
           options.file.moduleRoute != FileModuleRoute::File;
}

// An enumeration's value that is none of its members, as a refusal shows it.
template <typename Choice>
std::string UnknownChoice(std::string_view option, Choice value, std::string_view members)
{
    return StartRefusal(option, std::to_string(static_cast<int>(value)),
                        "not " + std::string(members));
}

// Why the options that name a number or one of a few choices cannot start a
// session; empty when they can.
std::string RefusedChoice(const DebugMgrOptions &options)
{
    if (options.file.maxOpenFiles == 0)
    {
        return StartRefusal("maxOpenFiles", "0", "must be at least 1");
    }
    if (options.line.format != LineFormat::Text && options.line.format != LineFormat::JsonLines)
    {
        return UnknownChoice("lineFormat", options.line.format, "Text or JsonLines");
    }
    if (options.line.timeZone != TimeZone::Local && options.line.timeZone != TimeZone::Utc)
    {
        return UnknownChoice("timeZone", options.line.timeZone, "Local or Utc");
    }
    if (options.file.moduleRoute != FileModuleRoute::File &&
        options.file.moduleRoute != FileModuleRoute::FileAndSyslog &&
        options.file.moduleRoute != FileModuleRoute::Syslog)
    {
        return UnknownChoice("fileModuleRoute", options.file.moduleRoute,
                             "File, FileAndSyslog or Syslog");
    }
    return {};
}

// The default destination's file; null, with the reason in failure, when it
// cannot be opened.
std::unique_ptr<FileWriter> OpenDestinationFile(const std::string &path,
                                                const FileSettings &settings, std::string &failure)
{
    const auto refused = [&failure, &path](std::string_view reason)
    {
        failure = StartRefusal("destinationFile", QuotedText(path), reason);
        return nullptr;
    };
    if (path.find('\0') != std::string::npos)
    {
        return refused("the path holds a zero byte");
    }
    const std::filesystem::path file(path);
    const std::string name = file.filename().string();
    if (name.empty() || name == "." || name == "..")
    {
        return refused("not a file name");
    }
    std::string reason;
    std::shared_ptr<const LogFolder> folder = LogFolder::Open(file.parent_path().string(), reason);
    if (folder == nullptr)
    {
        return refused(reason);
    }
    OpenedFile opened = folder->OpenForAppending(name, settings.fileMode);
    if (!opened.fd.IsOpen())
    {
        return refused(opened.failure);
    }
    return std::make_unique<FileWriter>(std::move(folder), name, std::move(opened), settings,
                                        nullptr);
}

} // namespace

std::unique_ptr<TraceSession> TraceSession::Open(const DebugMgrOptions &options,
                                                 const TraceLevels &levels, std::string &failure)
{
    failure = RefusedChoice(options);
    if (!failure.empty())
    {
        return nullptr;
    }
    // Decided once, at start-up: a later redirection of standard error keeps
    // the lines as they started.
    LineStyle standardErrorStyle = StyleOf(options);
    standardErrorStyle.levelPrefix = StandardErrorIsJournal();
    std::unique_ptr<SyslogDestination> syslog;
    if (UsesSyslog(options))
    {
        syslog = SyslogDestination::Open(options, standardErrorStyle, failure);
        if (syslog == nullptr)
        {
            return nullptr;
        }
    }
    std::unique_ptr<FileWriter> defaultWriter;
    switch (options.destination)
    {
    case TraceDestination::StandardError:
        defaultWriter =
            std::make_unique<FileWriter>(STDERR_FILENO, "standard error", standardErrorStyle);
        break;
    case TraceDestination::StandardOutput:
        defaultWriter =
            std::make_unique<FileWriter>(STDOUT_FILENO, "standard output", StyleOf(options));
        break;
    case TraceDestination::Discard:
    case TraceDestination::Syslog:
        break;
    case TraceDestination::File:
        defaultWriter = OpenDestinationFile(options.destinationFile, SettingsOf(options), failure);
        if (defaultWriter == nullptr)
        {
            return nullptr;
        }
        break;
    default:
        failure = UnknownChoice("destination", options.destination,
                                "StandardError, StandardOutput, Discard, File or Syslog");
        return nullptr;
    }
    return std::unique_ptr<TraceSession>(new TraceSession(options, levels, std::move(defaultWriter),
                                                          std::move(syslog), standardErrorStyle));
}

TraceSession::TraceSession(const DebugMgrOptions &options, const TraceLevels &levels,
                           std::unique_ptr<FileWriter> defaultWriter,
                           std::unique_ptr<SyslogDestination> syslog,
                           const LineStyle &standardErrorStyle)
    : levels_(levels), batching_(options.file.batchBytes > 0), route_(options.file.moduleRoute),
      standardErrorStyle_(standardErrorStyle), syslog_(std::move(syslog)),
      defaultIsSyslog_(options.destination == TraceDestination::Syslog),
      defaultWriter_(defaultWriter != nullptr ? writers_.Add(std::move(defaultWriter)) : nullptr),
      fileModules_(options.file.folder, SettingsOf(options), options.file.maxOpenFiles, writers_,
                   [this](std::string_view name, const std::string &reason)
                   { ReportCannotOpen(name, reason); }),
      flusher_([this] { FlushDue(); })
{
}

TraceSession::~TraceSession()
{
    Close();
}

bool TraceSession::Trace(PelmLogLevel level, std::string_view sender, std::string_view text)
{
    // A trace that the default destination discards is not even time-stamped.
    return !Passes(level, sender) || DiscardsDefault() ||
           WriteToDefault(WallClockNow(), TraceLineParts{level, sender, text, {}, Redirect::None});
}

bool TraceSession::AppTrace(PelmLogLevel level, std::string_view sender, std::string_view text,
                            std::string_view fileModule)
{
    // A refused name is reported whatever the level.
    if (!IsPlainFileModuleName(fileModule))
    {
        refusedNames_.fetch_add(1, std::memory_order_relaxed);
        if (Passes(level, sender))
        {
            WriteToDefault(WallClockNow(),
                           TraceLineParts{level, sender, text, fileModule, Redirect::Rejected});
        }
        return false;
    }
    if (!Passes(level, sender))
    {
        return true;
    }
    const timespec now = WallClockNow();
    const TraceLineParts parts{level, sender, text, fileModule, Redirect::None};
    const bool inSyslog = route_ != FileModuleRoute::File;
    const bool sent = !inSyslog || syslog_->Send(now, parts);
    if (route_ == FileModuleRoute::Syslog)
    {
        return sent;
    }
    return WriteToFile(now, parts, inSyslog) && sent;
}

bool TraceSession::WriteToFile(const timespec &time, const TraceLineParts &parts, bool inSyslog)
{
    FileWriter *writer = fileModules_.WriterOf(parts.fileModule);
    if (writer == nullptr)
    {
        fileModules_.CountLost(parts.fileModule);
        SendToDefaultInstead(time, parts, inSyslog);
        return false;
    }
    return WriteToFileModule(*writer, time, parts, inSyslog);
}

bool TraceSession::WriteToFileModule(FileWriter &writer, const timespec &time,
                                     const TraceLineParts &parts, bool inSyslog)
{
    const FileWriter::Outcome outcome = writer.Write(TraceLine(writer.Style(), time, parts));
    Report(outcome, &writer, parts.fileModule);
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
    writer.CountLost();
    SendToDefaultInstead(time, parts, inSyslog);
    return false;
}

void TraceSession::SendToDefaultInstead(const timespec &time, const TraceLineParts &parts,
                                        bool inSyslog)
{
    if (!(inSyslog && defaultIsSyslog_))
    {
        TraceLineParts redirected = parts;
        redirected.redirect = Redirect::Unavailable;
        WriteToDefault(time, redirected);
    }
}

bool TraceSession::WriteToDefault(const timespec &time, const TraceLineParts &parts)
{
    if (defaultIsSyslog_)
    {
        return syslog_->Send(time, parts);
    }
    if (defaultWriter_ == nullptr)
    {
        return true;
    }
    const FileWriter::Outcome outcome =
        defaultWriter_->Write(TraceLine(defaultWriter_->Style(), time, parts));
    Report(outcome, defaultWriter_, {});
    if (outcome.result == FileWriter::Result::Written && batching_)
    {
        flusher_.EnsureRunning();
    }
    return outcome.result == FileWriter::Result::Written;
}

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

void TraceSession::WriteOwnLine(PelmLogLevel level, const std::string &text, bool toStandardError)
{
    const timespec now = WallClockNow();
    const TraceLineParts parts{level, kManagerSender, text, {}, Redirect::None};
    if (defaultIsSyslog_ && !toStandardError)
    {
        syslog_->Send(now, parts);
        return;
    }
    if (toStandardError || defaultWriter_ == nullptr)
    {
        std::string line;
        AppendTraceLine(line, standardErrorStyle_, now, parts);
        int ignored = 0;
        WriteAll(STDERR_FILENO, line.data(), line.size(), ignored, BrokenPipeRiskOf(STDERR_FILENO));
        return;
    }
    // A failure here is counted by the default destination; saying so again
    // would go round in circles.
    defaultWriter_->Write(TraceLine(defaultWriter_->Style(), now, parts));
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

void TraceSession::FlushAndSend()
{
    Flush();
    if (syslog_ != nullptr)
    {
        syslog_->WaitUntilSent();
    }
}

void TraceSession::FlushAtExit()
{
    FlushAndSend();
    if (syslog_ != nullptr)
    {
        syslog_->TellWhatIsLeftAtExit();
    }
}

void TraceSession::BeginShutdown()
{
    if (syslog_ != nullptr)
    {
        syslog_->BeginShutdown();
    }
}

void TraceSession::Close()
{
    Flush();
    if (syslog_ != nullptr)
    {
        syslog_->Shutdown();
    }
}

void TraceSession::FlushDue()
{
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
    if (syslog_ != nullptr)
    {
        // First when it is the default destination, since there is no other.
        stats.destinations.push_back(syslog_->Stats());
    }
    writers_.ForEach(
        [&](FileWriter &writer)
        {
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

void TraceSession::ResetAfterFork()
{
    writers_.ForEach([](FileWriter &writer) { writer.ResetAfterFork(); });
    fileModules_.ResetAfterFork();
    flusher_.ForgetAfterFork();
    if (syslog_ != nullptr)
    {
        syslog_->AfterForkInChild();
    }
}

} // namespace pelmbaseutil

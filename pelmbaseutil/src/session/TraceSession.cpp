#include "session/TraceSession.h"

#include "base/Clock.h"
#include "base/TestHooks.h"
#include "destinations/file/MappedRangeGuard.h"
#include "destinations/stream/JournalStream.h"
#include "destinations/stream/StandardErrorLines.h"
#include "fields/ThreadTraceContext.h"
#include "format/FileModuleName.h"
#include "format/OwnLineText.h"
#include "format/QuotedForLine.h"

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
    // Six digits after the point show microseconds, three show milliseconds.
    style.textTime.fractionDigits = options.line.timeMicroseconds ? 6 : 3;
    style.textTime.offset = options.line.timeOffset;
    style.recentLines = options.line.recentLines;
    style.threadId = options.line.threadId;
    return style;
}

// The values are given by position, so their order has to follow the fields of FileSettings. Each
// file takes its line style from here, without the level prefix that Open sets for standard error
// alone.
FileSettings SettingsOf(const DebugMgrOptions &options)
{
    return FileSettings{static_cast<mode_t>(options.file.mode),
                        options.file.batchBytes,
                        options.file.batchBuffer,
                        options.file.maxFileBytes,
                        options.file.maxFiles,
                        StyleOf(options)};
}

// How the manager's own lines name a destination at path.
std::string DestinationName(bool isDefault, std::string_view fileModule, const std::string &path)
{
    if (isDefault)
    {
        return "the default destination " + path;
    }
    if (!fileModule.empty())
    {
        return "file module " + QuotedForLine(fileModule) + " (" + path + ")";
    }
    return path;
}

// A trace's parts with the calling thread's context fields and id: read once
// per trace.
TraceLineParts PartsFromThisThread(PelmLogLevel level, std::string_view sender,
                                   std::string_view text, std::string_view fileModule,
                                   Redirect redirect)
{
    // Has to run on the thread that traces: on another thread, such as the flusher's, it would
    // read that thread's fields and id.
    const ThreadTraceContext context = ThisThreadTraceContext();
    return TraceLineParts{level,          sender,          text, fileModule, redirect,
                          context.fields, context.threadId};
}

} // namespace

std::unique_ptr<TraceSession> TraceSession::Open(const DebugMgrOptions &options,
                                                 const TraceLevels &levels,
                                                 const CallsInFlight &calls, std::string &failure)
{
    // Decided once, at start-up: a later redirection of standard error keeps
    // the lines as they started.
    LineStyle standardErrorStyle = StyleOf(options);
    standardErrorStyle.levelPrefix = StandardErrorIsJournal();
    const FileSettings fileSettings = SettingsOf(options);
    // Below the crash report's handlers, which it installs later, so that
    // the report hands it the faults in truncated batch buffers.
    if (fileSettings.batchBytes > 0 && fileSettings.batchBuffer == BatchBufferKind::Mapped)
    {
        EnsureMappedRangeGuard();
    }
    auto writers = std::make_unique<WriterList>();
    SessionDestinations destinations;
    if (!OpenDestinations(DestinationContext{options, fileSettings, standardErrorStyle, *writers},
                          destinations, failure))
    {
        return nullptr;
    }
    return std::unique_ptr<TraceSession>(
        new TraceSession(options, levels, calls, std::move(writers), std::move(destinations),
                         fileSettings, standardErrorStyle));
}

TraceSession::TraceSession(const DebugMgrOptions &options, const TraceLevels &levels,
                           const CallsInFlight &calls, std::unique_ptr<WriterList> writers,
                           SessionDestinations destinations, const FileSettings &fileSettings,
                           const LineStyle &standardErrorStyle)
    : levels_(levels), batching_(options.file.batchBytes > 0),
      keepsRecent_(options.line.recentLines > 0), route_(options.file.moduleRoute),
      standardErrorStyle_(standardErrorStyle), writers_(std::move(writers)),
      destinations_(std::move(destinations)),
      fileModules_(options.file.folder, fileSettings, options.file.maxOpenFiles, *writers_,
                   [this](std::string_view name, const std::string &reason)
                   { TellCannotOpen(name, reason); }),
      rateLimits_(calls), flusher_([this] { FlushDue(); })
{
    rateLimits_.Replace(RateLimitSettings{options.rateLimit, options.rateLimitErrors});
    for (const RecoveryEvent &event : fileModules_.TakeRecoveryEvents())
    {
        TellRecovery(event);
    }
    fileModules_.RecoverTheRestInBackground([this](const RecoveryEvent &event)
                                            { TellRecovery(event); });
}

void TraceSession::TellRecovery(const RecoveryEvent &event)
{
    const PelmLogLevel level = event.recovered ? PELM_LOG_INFO : PELM_LOG_WARNING;
    if (KnownLevel(level) <= levels_.Global())
    {
        WriteOwnLine(level, event.text, false);
    }
}

TraceSession::~TraceSession()
{
    // Runs while all members are still alive. They are then destroyed in reverse order of
    // declaration, the flusher first, so no periodic flush meets a closed file.
    Close();
}

bool TraceSession::Trace(PelmLogLevel level, std::string_view sender, std::string_view text)
{
    // A trace that the default destination discards is not even time-stamped.
    if (destinations_.primary->Discards())
    {
        return true;
    }
    // Gathered before the level check because a dropped trace needs the same parts when recent
    // lines are kept.
    const TraceLineParts parts = PartsFromThisThread(level, sender, text, {}, Redirect::None);
    if (!Passes(level, sender))
    {
        // A trace dropped for its level never reaches the rate limiter, so it uses up nothing of
        // its sender's allowance.
        if (keepsRecent_)
        {
            destinations_.primary->KeepRecent(WallClockNow(), parts);
        }
        return true;
    }
    // One reading serves both the rate limit and the line, so the time that decided is the time
    // that is written.
    const timespec now = WallClockNow();
    if (!PassesRateLimit(level, sender, {}, now))
    {
        return true;
    }
    return WriteToDefault(now, parts);
}

bool TraceSession::PassesRateLimit(PelmLogLevel level, std::string_view sender,
                                   std::string_view fileModule, const timespec &time)
{
    HeldBack ended;
    if (!rateLimits_.Passes(level, sender, fileModule, time, ended))
    {
        // Its periodic check tells the count once the interval has ended,
        // should the sender fall quiet.
        flusher_.EnsureRunning();
        return false;
    }
    // The limiter fills in ended when this trace is the first to pass after an interval that held
    // some back. The notice is written before the trace itself, so the log shows the gap where it
    // happened.
    if (ended.traces > 0)
    {
        TellHeldBack(ended);
    }
    return true;
}

void TraceSession::ReplaceRateLimits(const RateLimitSettings &settings)
{
    rateLimits_.Replace(settings);
    // What the old limits held back is told, and they are freed, once no
    // trace can still count in them: here, unless a trace is in flight, else
    // by the check every 100 ms.
    TellUntoldHeldBack(false);
    if (rateLimits_.KeepsReplaced())
    {
        flusher_.EnsureRunning();
    }
}

void TraceSession::TellHeldBack(const HeldBack &heldBack)
{
    // The manager's own lines follow the global minimum.
    if (KnownLevel(PELM_LOG_WARNING) > levels_.Global())
    {
        return;
    }
    // A sender's name is quoted, so that no sender passes for the others.
    const std::string whose = !heldBack.otherSenders ? QuotedForLine(heldBack.sender)
                              : heldBack.sender == kEveryKey
                                  ? std::string("other senders")
                                  : "other senders matching " + QuotedForLine(heldBack.sender);
    const std::string text = "rate limit: held back " + std::to_string(heldBack.traces) +
                             (heldBack.traces == 1 ? " trace of " : " traces of ") + whose +
                             " in " + IntervalText(heldBack.intervalMilliseconds);
    if (heldBack.fileModule.empty())
    {
        WriteOwnLine(PELM_LOG_WARNING, text, false);
        return;
    }
    // The manager's own line: no context fields, the id of the thread that
    // writes it.
    const std::string bounded = OwnLineText(text, heldBack.fileModule);
    TraceLineParts parts{PELM_LOG_WARNING, kManagerSender, bounded, heldBack.fileModule,
                         Redirect::None};
    parts.threadId = ThisThreadTraceContext().threadId;
    WriteToFileModuleRoute(WallClockNow(), parts);
}

bool TraceSession::AppTrace(PelmLogLevel level, std::string_view sender, std::string_view text,
                            std::string_view fileModule)
{
    // A refused name is reported whatever the level.
    if (!IsPlainFileModuleName(fileModule))
    {
        // Relaxed order is enough: the number stands alone and no other data is published with it.
        refusedNames_.fetch_add(1, std::memory_order_relaxed);
        if (!Passes(level, sender))
        {
            return false;
        }
        const timespec now = WallClockNow();
        // Limited under the empty file module, because the line goes to the default destination.
        // It therefore shares one allowance with the sender's plain traces, and changing the
        // refused name from trace to trace gains no new one.
        if (PassesRateLimit(level, sender, {}, now))
        {
            // The result is ignored: a refused name answers false even when its line was written.
            WriteToDefault(
                now, PartsFromThisThread(level, sender, text, fileModule, Redirect::Rejected));
        }
        return false;
    }
    if (!Passes(level, sender))
    {
        KeepRecentInFile(level, sender, text, fileModule);
        return true;
    }
    const timespec now = WallClockNow();
    if (!PassesRateLimit(level, sender, fileModule, now))
    {
        return true;
    }
    return WriteToFileModuleRoute(
        now, PartsFromThisThread(level, sender, text, fileModule, Redirect::None));
}

bool TraceSession::WriteToFileModuleRoute(const timespec &time, const TraceLineParts &parts)
{
    Destination *const copy = destinations_.moduleCopy;
    const bool inCopy = copy != nullptr;
    // Without a second destination this counts as sent, so the file's result alone decides what
    // the caller gets.
    const bool sent = !inCopy || copy->Write(time, parts).result == WriteResult::Written;
    if (!RouteWritesFiles(route_))
    {
        return sent;
    }
    // WriteToFile stands on the left so that it runs even when the copy failed. The other way
    // round, && would skip the file whenever sent is false.
    return WriteToFile(time, parts, inCopy) && sent;
}

void TraceSession::KeepRecentInFile(PelmLogLevel level, std::string_view sender,
                                    std::string_view text, std::string_view fileModule)
{
    if (!keepsRecent_ || !RouteWritesFiles(route_))
    {
        return;
    }
    // Without a writer the trace is simply not kept. It counts as neither lost nor redirected,
    // since its level had dropped it anyway.
    if (LineWriter *writer = fileModules_.ModuleWriter(fileModule))
    {
        writer->Recent().Keep(writer->Style(), WallClockNow(),
                              PartsFromThisThread(level, sender, text, fileModule, Redirect::None));
    }
}

bool TraceSession::WriteToFile(const timespec &time, const TraceLineParts &parts, bool inCopy)
{
    LineWriter *writer = fileModules_.ModuleWriter(parts.fileModule);
    if (writer == nullptr)
    {
        // There is no writer to hold the count, so it is kept under the module's name. The trace
        // counts as lost to its file even if the default destination takes it.
        fileModules_.CountLost(parts.fileModule);
        SendToDefaultInstead(time, parts, inCopy);
        return false;
    }
    return WriteToFileModule(*writer, time, parts, inCopy);
}

bool TraceSession::WriteToFileModule(LineWriter &writer, const timespec &time,
                                     const TraceLineParts &parts, bool inCopy)
{
    TraceLine line(writer.Style(), time, parts);
    // Lines go out through the callback, so kept lines and the new one take the same path into the
    // file, the kept ones first.
    const WriteOutcome outcome = writer.Recent().WriteAfterKeptLines(
        line, [&writer](const TraceLine &composed) { return writer.Write(composed); });
    // Told before the result is looked at, since a notice can come with any result.
    TellAboutWriter(outcome, writer, parts.fileModule);
    switch (outcome.result)
    {
    case WriteResult::Written:
        // A batched line may stay in memory with no later trace to push it out, so the periodic
        // flush has to be running.
        if (batching_)
        {
            flusher_.EnsureRunning();
        }
        return true;
    case WriteResult::Lost:
        return false;
    // Only this case leaves the switch and is sent to the default destination; a lost line returns
    // above without a redirect.
    case WriteResult::Unavailable:
        break;
    }
    writer.CountLost();
    SendToDefaultInstead(time, parts, inCopy);
    return false;
}

void TraceSession::SendToDefaultInstead(const timespec &time, const TraceLineParts &parts,
                                        bool inCopy)
{
    // When the route's destination is the default one, the line has already been sent there, and a
    // redirect would make it appear twice.
    if (!(inCopy && destinations_.moduleCopy == destinations_.primary))
    {
        // A copy, because the mark belongs only to the redirected line and the caller's parts are
        // const.
        TraceLineParts redirected = parts;
        redirected.redirect = Redirect::Unavailable;
        WriteToDefault(time, redirected);
    }
}

bool TraceSession::WriteToDefault(const timespec &time, const TraceLineParts &parts)
{
    Destination &primary = *destinations_.primary;
    const WriteOutcome outcome = primary.Write(time, parts);
    // The destination's name is passed as a function, so the string is built only when there is a
    // failure to tell and not for each line written.
    Tell(outcome, true, {}, [&primary] { return primary.Where(); });
    // Destinations that do not buffer have nothing for the flusher to do, so they do not start it.
    if (outcome.result == WriteResult::Written && batching_ && primary.Buffers())
    {
        flusher_.EnsureRunning();
    }
    return outcome.result == WriteResult::Written;
}

void TraceSession::TellNotice(const WriteOutcome &outcome, bool isDefault,
                              std::string_view fileModule, const std::string &where)
{
    switch (outcome.notice)
    {
    case WriteNotice::Nothing:
        return;
    case WriteNotice::CannotOpen:
        TellCannotOpen(fileModule, outcome.reason);
        return;
    case WriteNotice::StartedFailing:
        WriteOwnLine(PELM_LOG_WARNING,
                     "cannot write to " + DestinationName(isDefault, fileModule, where) + ": " +
                         QuotedForLine(outcome.reason) +
                         "; its lines are lost until it works again",
                     isDefault);
        return;
    case WriteNotice::BatchBufferCut:
        WriteOwnLine(PELM_LOG_WARNING,
                     "another process truncated the batch buffer of " +
                         DestinationName(isDefault, fileModule, where) + ": " + outcome.reason +
                         "; its lines are written one by one from now on",
                     false);
        return;
    }
}

void TraceSession::TellAboutWriter(const WriteOutcome &outcome, const LineWriter &writer,
                                   std::string_view fileModule)
{
    // The only line writer that is no file module's is the default
    // destination's.
    Tell(outcome, !writer.BelongsToFileModules(), fileModule, [&writer] { return writer.Where(); });
}

void TraceSession::TellCannotOpen(std::string_view fileModule, const std::string &reason)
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
    const std::string bounded = OwnLineText(text);
    TraceLineParts parts{level, kManagerSender, bounded, {}, Redirect::None};
    parts.threadId = ThisThreadTraceContext().threadId;
    if (toStandardError)
    {
        WriteToStandardError(standardErrorStyle_, now, parts);
        return;
    }
    destinations_.primary->WriteOwnLine(now, parts);
}

template <typename Step>
void TraceSession::ForEachWriterThenTell(const Step &step)
{
    // The step runs first and its outcome is then told for that writer, before the walk goes on to
    // the next one.
    writers_->ForEach([this, &step](LineWriter &writer)
                      { TellAboutWriter(step(writer), writer, {}); });
}

void TraceSession::Flush()
{
    ForEachWriterThenTell([](LineWriter &writer) { return writer.Flush(); });
}

void TraceSession::FlushDue()
{
    TellUntoldHeldBack(false);
    const std::int64_t now = testhooks::BatchFlusherClock(MonotonicNanoseconds());
    ForEachWriterThenTell([now](LineWriter &writer) { return writer.FlushIfDue(now); });
    testhooks::BatchFlusherLooked();
}

void TraceSession::Reopen()
{
    ForEachWriterThenTell([](LineWriter &writer) { return writer.Reopen(); });
}

void TraceSession::FlushAndWaitForDelivery()
{
    // Comes before the wait, so that lines still in batches are handed on first.
    Flush();
    for (const std::unique_ptr<Destination> &destination : destinations_.all)
    {
        destination->WaitUntilDelivered();
    }
}

void TraceSession::FlushAtExit()
{
    // True tells unfinished intervals as well, since no later trace or periodic check will do it.
    TellUntoldHeldBack(true);
    FlushAndWaitForDelivery();
    // A second loop, after every wait has ended, because only then is it known what stays
    // undelivered.
    for (const std::unique_ptr<Destination> &destination : destinations_.all)
    {
        destination->TellWhatIsLeftAtExit();
    }
}

void TraceSession::BeginShutdown()
{
    // Every destination starts its bound here, before Close shuts them down one after another, so
    // the bounds run side by side instead of adding up.
    for (const std::unique_ptr<Destination> &destination : destinations_.all)
    {
        destination->BeginShutdown();
    }
}

void TraceSession::Close()
{
    // Before the destinations it tells on shut down.
    fileModules_.StopRecovery();
    TellUntoldHeldBack(true);
    Flush();
    for (const std::unique_ptr<Destination> &destination : destinations_.all)
    {
        destination->Shutdown();
    }
}

DebugMgrStats TraceSession::Stats()
{
    DebugMgrStats stats;
    stats.initialised = true;
    for (const std::unique_ptr<Destination> &destination : destinations_.all)
    {
        destination->AddStats(stats.destinations);
    }
    const auto add = [&stats](std::string destination, DestinationCounts counts)
    {
        stats.destinations.push_back(DestinationStats{std::move(destination), counts.linesWritten,
                                                      counts.linesLost,
                                                      std::move(counts.lastError)});
    };
    writers_->ForEach(
        [&](LineWriter &writer)
        {
            // The default destination's writer is in the list too, but its row was added above
            // through its destination; without this test it would be listed twice.
            if (writer.BelongsToFileModules())
            {
                add(writer.Where(), writer.Counts());
            }
        });
    // Covers modules that have counts but no writer, such as those whose file could not be opened.
    fileModules_.ForEachWithoutWriter([&](const std::string &path, DestinationCounts counts)
                                      { add(path, std::move(counts)); });
    stats.refusedNames = refusedNames_.load(std::memory_order_relaxed);
    // Must come after all rows are in place, because it looks them up by name and adds none.
    AddHeldBack(stats);
    return stats;
}

void TraceSession::TellUntoldHeldBack(bool all)
{
    rateLimits_.TellUntold(all, WallClockNow(),
                           [this](const HeldBack &heldBack) { TellHeldBack(heldBack); });
}

void TraceSession::AddHeldBack(DebugMgrStats &stats)
{
    const auto addTo = [&stats](const std::string &destination, std::uint64_t traces)
    {
        for (DestinationStats &row : stats.destinations)
        {
            if (row.destination == destination)
            {
                row.linesHeldBack += traces;
                return;
            }
        }
    };
    // A trace held back counts once for each place it would have reached: with a route to both a
    // second destination and a file, 5 held-back traces add 5 to each of the two rows.
    rateLimits_.ForEachHeldBack(
        [&](std::string_view fileModule, std::uint64_t traces)
        {
            if (fileModule.empty())
            {
                addTo(destinations_.primary->Where(), traces);
                return;
            }
            if (destinations_.moduleCopy != nullptr)
            {
                addTo(destinations_.moduleCopy->Where(), traces);
            }
            if (route_ != FileModuleRoute::Syslog)
            {
                addTo(fileModules_.PathOf(fileModule), traces);
            }
        });
}

void TraceSession::WriteBatchesFromSignalHandler() const
{
    // Each file's batch first, then the lines its levels dropped that it
    // keeps, so that they come, as before an error line, right before the
    // crash report.
    writers_->ForEach(
        [](LineWriter &writer)
        {
            writer.WriteBatchFromSignalHandler();
            writer.WriteRecentLinesForCrash();
        });
}

void TraceSession::ResetAfterFork()
{
    // Fork copies only the calling thread, so a lock another thread held in the parent would never
    // be released here, and the flusher's thread does not exist. All of this state has to be reset
    // before the child traces anything.
    writers_->ForEach([](LineWriter &writer) { writer.ResetAfterFork(); });
    fileModules_.ResetAfterFork();
    rateLimits_.ResetAfterFork();
    flusher_.ForgetAfterFork();
    for (const std::unique_ptr<Destination> &destination : destinations_.all)
    {
        destination->AfterForkInChild();
    }
}

} // namespace pelmbaseutil

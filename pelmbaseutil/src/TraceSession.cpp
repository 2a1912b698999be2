#include "TraceSession.h"

#include "FileModuleName.h"
#include "Loggers.h"
#include "QuotedForLine.h"

#include <filesystem>
#include <utility>

namespace pelmbaseutil
{

namespace
{

// Levels outside the known range count as the nearest known one.
spdlog::level::level_enum ToSpdlogLevel(PelmLogLevel level)
{
    if (level <= PELM_LOG_ERROR)
    {
        return spdlog::level::err;
    }
    if (level == PELM_LOG_WARNING)
    {
        return spdlog::level::warn;
    }
    return spdlog::level::info;
}

// One line: "[<sender>] <marker><text>"; the logger's pattern adds the time
// and the level in front. The pieces are copied into one buffer (on the stack
// for short lines) and handed over as a ready message, with no format string
// to parse.
void Write(spdlog::logger &logger, spdlog::level::level_enum level, std::string_view sender,
           std::string_view marker, std::string_view text)
{
    if (!logger.should_log(level))
    {
        return;
    }
    spdlog::memory_buf_t line;
    line.push_back('[');
    line.append(sender.data(), sender.data() + sender.size());
    line.push_back(']');
    line.push_back(' ');
    line.append(marker.data(), marker.data() + marker.size());
    line.append(text.data(), text.data() + text.size());
    logger.log(level, spdlog::string_view_t(line.data(), line.size()));
}

// Quotes at most the first bytes of a name as long as the longest accepted
// one, so that a huge refused name does not make a huge line.
std::string Marker(std::string_view what, std::string_view fileModule)
{
    std::string marker = "[file module ";
    marker += what;
    marker += ": ";
    marker += QuotedForLine(fileModule.substr(0, kMaxFileModuleNameBytes));
    if (fileModule.size() > kMaxFileModuleNameBytes)
    {
        marker += "...";
    }
    marker += "] ";
    return marker;
}

// The folder as an absolute path, so that a later change of the process's
// current folder does not move where file modules are written.
std::string AbsoluteFolder(const std::string &folder)
{
    std::error_code error;
    const std::filesystem::path absolute =
        std::filesystem::absolute(folder.empty() ? "." : folder, error);
    return error ? folder : absolute.string();
}

} // namespace

std::unique_ptr<TraceSession> TraceSession::Open(const DebugMgrOptions &options)
{
    // The reason goes unreported: there is nowhere to write it yet, and
    // InitDebugMgr's false tells the host that its destination is unusable.
    std::string failure;
    std::unique_ptr<spdlog::logger> defaultLogger = MakeDestinationLogger(options, failure);
    if (defaultLogger == nullptr)
    {
        return nullptr;
    }
    return std::unique_ptr<TraceSession>(new TraceSession(std::move(defaultLogger), options));
}

TraceSession::TraceSession(std::unique_ptr<spdlog::logger> defaultLogger,
                           const DebugMgrOptions &options)
    : minimumLevel_(ToSpdlogLevel(options.minimumLevel)),
      fileModuleFolder_(AbsoluteFolder(options.fileModuleFolder)),
      destinationFile_(options.destination == TraceDestination::File ? options.destinationFile
                                                                     : std::string()),
      defaultLogger_(std::move(defaultLogger))
{
}

TraceSession::~TraceSession()
{
    Flush();
}

bool TraceSession::Trace(PelmLogLevel level, std::string_view sender, std::string_view text)
{
    const spdlog::level::level_enum spdlogLevel = ToSpdlogLevel(level);
    if (spdlogLevel >= minimumLevel_)
    {
        Write(*defaultLogger_, spdlogLevel, sender, {}, text);
    }
    return true;
}

bool TraceSession::AppTrace(PelmLogLevel level, std::string_view sender, std::string_view text,
                            std::string_view fileModule)
{
    const spdlog::level::level_enum spdlogLevel = ToSpdlogLevel(level);
    // A refused name is reported whatever the level.
    if (!IsPlainFileModuleName(fileModule))
    {
        if (spdlogLevel >= minimumLevel_)
        {
            Write(*defaultLogger_, spdlogLevel, sender, Marker("rejected", fileModule), text);
        }
        return false;
    }
    if (spdlogLevel < minimumLevel_)
    {
        return true;
    }
    const FileModuleLog &log = FindOrOpenFileModule(fileModule);
    if (log.logger == nullptr)
    {
        Write(*defaultLogger_, spdlogLevel, sender, Marker("unavailable", fileModule), text);
        return false;
    }
    Write(*log.logger, spdlogLevel, sender, {}, text);
    return true;
}

void TraceSession::Flush()
{
    defaultLogger_->flush();
    fileModules_.ForEach(
        [](const FileModuleLog &log)
        {
            if (log.logger != nullptr)
            {
                log.logger->flush();
            }
        });
}

const TraceSession::FileModuleLog &TraceSession::FindOrOpenFileModule(std::string_view name)
{
    return fileModules_.Insert(name, [&] { return OpenFileModule(name); });
}

TraceSession::FileModuleLog TraceSession::OpenFileModule(std::string_view name) const
{
    std::filesystem::path file(fileModuleFolder_);
    file /= std::string(name) + ".log";
    std::error_code notTheSame;
    if (!destinationFile_.empty() &&
        std::filesystem::equivalent(file, destinationFile_, notTheSame))
    {
        // Two writers of one file would tear each other's lines; the default
        // destination's sink serialises both.
        return FileModuleLog{LoggerSharingSink(*defaultLogger_)};
    }
    std::string failure;
    FileModuleLog log{OpenFileLogger(file.string(), failure)};
    if (log.logger == nullptr && spdlog::level::warn >= minimumLevel_)
    {
        // Warned here, before the failed entry is published: once per session,
        // and ahead of every trace it redirects, whichever thread writes them.
        defaultLogger_->log(spdlog::level::warn,
                            "[pelmbaseutil] cannot open file module {}: {}; its traces go to the "
                            "default destination until shutdown",
                            QuotedForLine(name), QuotedForLine(failure));
    }
    return log;
}

} // namespace pelmbaseutil

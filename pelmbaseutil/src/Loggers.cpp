#include "Loggers.h"

#include <spdlog/common.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

namespace pelmbaseutil
{

namespace
{

// "2026-12-22 15:04:05.123 [info] " then the message, which the session
// starts with "[<sender>] ".
constexpr const char *kLinePattern = "%Y-%m-%d %H:%M:%S.%e [%l] %v";

std::unique_ptr<spdlog::logger> MakeLogger(spdlog::sink_ptr sink)
{
    auto logger = std::make_unique<spdlog::logger>("pelmbaseutil", std::move(sink));
    logger->set_pattern(kLinePattern);
    // The session filters by level before it reaches the logger.
    logger->set_level(spdlog::level::trace);
    // Error lines reach the file at once; others wait for spdlog's buffering,
    // FlushDebugMgr or shutdown.
    logger->flush_on(spdlog::level::err);
    return logger;
}

} // namespace

std::unique_ptr<spdlog::logger> MakeDestinationLogger(const DebugMgrOptions &options,
                                                      std::string &failure)
{
    switch (options.destination)
    {
    case TraceDestination::StandardError:
        return MakeLogger(std::make_shared<spdlog::sinks::stderr_sink_mt>());
    case TraceDestination::StandardOutput:
        return MakeLogger(std::make_shared<spdlog::sinks::stdout_sink_mt>());
    case TraceDestination::Discard:
    {
        // The single-threaded null sink: it keeps no state, so it is safe from
        // any number of threads, and unlike the _mt one it takes no lock that
        // would make discarded traces contend. With the level off, a discarded
        // trace is neither time-stamped nor formatted.
        std::unique_ptr<spdlog::logger> logger =
            MakeLogger(std::make_shared<spdlog::sinks::null_sink_st>());
        logger->set_level(spdlog::level::off);
        return logger;
    }
    case TraceDestination::File:
        return OpenFileLogger(options.destinationFile, failure);
    }
    failure = "unknown trace destination";
    return nullptr;
}

std::unique_ptr<spdlog::logger> LoggerSharingSink(const spdlog::logger &logger)
{
    return MakeLogger(logger.sinks().front());
}

std::unique_ptr<spdlog::logger> OpenFileLogger(const std::string &file, std::string &failure)
{
    // The C library would end the path at the zero byte: another file.
    if (file.find('\0') != std::string::npos)
    {
        failure = "the path holds a zero byte";
        return nullptr;
    }
    // spdlog would create a missing folder; a missing folder is a mistake in
    // the set-up that must show, not be papered over.
    std::filesystem::path folder = std::filesystem::path(file).parent_path();
    if (folder.empty())
    {
        folder = ".";
    }
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
    {
        failure = "not a folder: " + folder.string() + (error ? ": " + error.message() : "");
        return nullptr;
    }
    try
    {
        return MakeLogger(std::make_shared<spdlog::sinks::basic_file_sink_mt>(file, false));
    }
    catch (const std::exception &openFailure)
    {
        failure = openFailure.what();
        return nullptr;
    }
}

} // namespace pelmbaseutil

// What one initialisation of the manager writes to, until its shutdown.
#ifndef PELMBASEUTIL_TRACESESSION_H
#define PELMBASEUTIL_TRACESESSION_H

#include "ConcurrentStringTable.h"
#include "pelmbaseutil/DebugMgrControl.h"

#include <spdlog/common.h>
#include <spdlog/logger.h>

#include <memory>
#include <string>
#include <string_view>

namespace pelmbaseutil
{

// The default destination, the file modules opened so far (or found
// unopenable) and the options. Safe to use from any number of threads at once;
// once a file is open, traces to different files never wait for each other.
class TraceSession
{
public:
    // Null when the default destination cannot be opened.
    static std::unique_ptr<TraceSession> Open(const DebugMgrOptions &options);

    // Flushes and closes every file.
    ~TraceSession();
    TraceSession(const TraceSession &) = delete;
    TraceSession &operator=(const TraceSession &) = delete;

    // Writes one line to the default destination. True when written or
    // dropped for its level.
    bool Trace(PelmLogLevel level, std::string_view sender, std::string_view text);

    // Writes one line to the file module's file. True when written or dropped
    // for its level; false when it went to the default destination instead
    // because the name is refused or the file cannot be opened.
    bool AppTrace(PelmLogLevel level, std::string_view sender, std::string_view text,
                  std::string_view fileModule);

    void Flush();

private:
    struct FileModuleLog
    {
        // Null when the file could not be opened.
        std::unique_ptr<spdlog::logger> logger;
    };

    TraceSession(std::unique_ptr<spdlog::logger> defaultLogger, const DebugMgrOptions &options);

    // The file module's log, opened on its first use in the session.
    const FileModuleLog &FindOrOpenFileModule(std::string_view name);
    // Opens the file, or warns on the default destination that it cannot.
    FileModuleLog OpenFileModule(std::string_view name) const;

    const spdlog::level::level_enum minimumLevel_;
    const std::string fileModuleFolder_;
    // The default destination's file; empty when it is not a file.
    const std::string destinationFile_;
    const std::unique_ptr<spdlog::logger> defaultLogger_;
    ConcurrentStringTable<FileModuleLog> fileModules_;
};

} // namespace pelmbaseutil

#endif

// The spdlog loggers the manager writes through. They are built directly and
// never registered in spdlog's global registry, so the host's own use of
// spdlog neither sees nor disturbs them.
#ifndef PELMBASEUTIL_LOGGERS_H
#define PELMBASEUTIL_LOGGERS_H

#include "pelmbaseutil/DebugMgrControl.h"

#include <spdlog/logger.h>

#include <memory>
#include <string>

namespace pelmbaseutil
{

// The logger of the default destination; null, with the reason in failure,
// when its file cannot be opened.
std::unique_ptr<spdlog::logger> MakeDestinationLogger(const DebugMgrOptions &options,
                                                      std::string &failure);

// A logger writing through the one sink of logger, with the same line format.
std::unique_ptr<spdlog::logger> LoggerSharingSink(const spdlog::logger &logger);

// A logger appending to file; null, with the reason in failure, when the file
// cannot be opened. The file's folder must already exist: it is not created.
std::unique_ptr<spdlog::logger> OpenFileLogger(const std::string &file, std::string &failure);

} // namespace pelmbaseutil

#endif

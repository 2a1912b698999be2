#include "config/SettingsFile.h"

#include "base/ForkExclusion.h"
#include "base/ReadAll.h"
#include "base/UniqueFd.h"
#include "config/ReadWarnings.h"
#include "config/SettingsText.h"
#include "destinations/stream/StandardErrorLines.h"
#include "format/QuotedForLine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pelmbaseutil
{

namespace
{

// The whole file at path, or false with the reason in failure. Opened without
// blocking (a FIFO at the path cannot hold the caller up) and read only when
// it is a regular file; the descriptor is opened and closed in one region,
// so that no fork copies it.
bool ReadSettingsFile(const std::string &path, std::string &content, std::string &failure)
{
    const ForkExclusionRegion noFork;
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat status = {};
    if (!fd.IsOpen() || ::fstat(fd.Get(), &status) != 0)
    {
        failure = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode))
    {
        failure = "not a regular file";
        return false;
    }
    std::string read(kMaxSettingsFileBytes + 1, '\0');
    int error = 0;
    const std::size_t size = ReadAll(fd.Get(), read.data(), read.size(), error);
    if (error != 0)
    {
        failure = std::strerror(error);
        return false;
    }
    if (size > kMaxSettingsFileBytes)
    {
        failure = "larger than 64 KiB";
        return false;
    }
    read.resize(size);
    content = std::move(read);
    return true;
}

} // namespace

bool ApplySettingsFile(const std::string &path, DebugMgrOptions &options,
                       std::string_view consequence, OptionOrigins *origins)
{
    std::string content;
    std::string failure;
    if (path.find('\0') != std::string::npos)
    {
        failure = "the path holds a zero byte";
    }
    if (!failure.empty() || !ReadSettingsFile(path, content, failure))
    {
        WarnOnStandardError("cannot read the settings file " + QuotedSettingsPath(path) + ": " +
                            QuotedForLine(failure) + "; " + std::string(consequence));
        return false;
    }
    WarningsOfOneRead warnings("the settings file " + QuotedSettingsPath(path));
    ApplySettingsText(
        content, path, options, [&warnings](const std::string &warning) { warnings.Warn(warning); },
        origins);
    return true;
}

} // namespace pelmbaseutil

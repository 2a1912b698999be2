#include "TraceLineFormat.h"

namespace pelmbaseutil
{

std::string_view LevelName(PelmLogLevel level)
{
    switch (KnownLevel(level))
    {
    case PELM_LOG_ERROR:
        return "error";
    case PELM_LOG_WARNING:
        return "warning";
    default:
        return "info";
    }
}

void AppendTraceLine(std::string &out, std::string_view timeStamp, PelmLogLevel level,
                     std::string_view sender, std::string_view marker, std::string_view text)
{
    const std::string_view levelName = LevelName(level);
    out.reserve(out.size() + timeStamp.size() + levelName.size() + sender.size() + marker.size() +
                text.size() + 8);
    out.append(timeStamp).append(" [").append(levelName).append("] [");
    AppendEscapedSender(out, sender);
    out.append("] ").append(marker);
    AppendEscapedText(out, text);
    out.push_back('\n');
}

} // namespace pelmbaseutil

/*
 * Builds one trace line, as text or as a JSON object, at the end of a caller's string.
 * AppendTraceLine picks the form by the style and, if asked, puts a syslog-like level prefix
 * before each physical line afterwards. Both forms take the time stamp, the level name and the
 * shortened name of a refused file module from the same helpers. AppendRedirectMarker also serves
 * callers that send the text elsewhere than into such a line.
 */
#include "TraceLineFormat.h"

#include "FileModuleName.h"
#include "JsonText.h"
#include "QuotedForLine.h"

namespace pelmbaseutil
{

namespace
{

// Anything but Rejected reads as "unavailable", None included, so callers test for None first.
std::string_view RedirectName(Redirect redirect)
{
    return redirect == Redirect::Rejected ? "rejected" : "unavailable";
}

// At most the first bytes of a name as long as the longest accepted one, so
// that a huge refused name does not make a huge line; whether it was cut.
std::string_view ShownName(std::string_view fileModule, bool &cut)
{
    cut = fileModule.size() > kMaxFileModuleNameBytes;
    return fileModule.substr(0, kMaxFileModuleNameBytes);
}

void AppendTextLine(std::string &out, const LineStyle &style, const timespec &time,
                    const TraceLineParts &parts)
{
    const std::string_view timeStamp = TimeStampOf(time, style.textTime);
    const std::string_view levelName = LevelName(parts.level);
    // The 8 are the fixed characters: " [", "] [", "] " and the line feed. Escapes or a redirect
    // marker can make the line longer; the string then grows as usual.
    out.reserve(out.size() + timeStamp.size() + levelName.size() + parts.sender.size() +
                parts.text.size() + 8);
    out.append(timeStamp).append(" [").append(levelName).append("] [");
    AppendEscapedSender(out, parts.sender);
    out.append("] ");
    if (parts.redirect != Redirect::None)
    {
        AppendRedirectMarker(out, parts.fileModule, parts.redirect);
    }
    AppendEscapedText(out, parts.text);
    out.push_back('\n');
}

void AppendJsonLine(std::string &out, const LineStyle &style, const timespec &time,
                    const TraceLineParts &parts)
{
    out.append("{\"time\":\"").append(TimeStampOf(time, style.TimeStyle()));
    out.append("\",\"level\":\"").append(LevelName(parts.level)).append("\",\"sender\":");
    AppendJsonString(out, parts.sender);
    // An empty module name is left out rather than written as "".
    if (!parts.fileModule.empty())
    {
        bool cut = false;
        std::string_view shown = parts.fileModule;
        // Only a redirected name is shortened; one in normal use is written whole.
        if (parts.redirect != Redirect::None)
        {
            shown = ShownName(parts.fileModule, cut);
        }
        out.append(",\"fileModule\":");
        // Both branches become a string_view. The temporary string behind a cut name lives until
        // the end of this statement, so the view must not be stored for later. The dots end up
        // inside the JSON string.
        AppendJsonString(out, cut ? std::string(shown) + "..." : shown);
    }
    if (parts.redirect != Redirect::None)
    {
        out.append(",\"fileModuleState\":\"").append(RedirectName(parts.redirect)).append("\"");
    }
    out.append(",\"text\":");
    AppendJsonString(out, parts.text);
    out.append("}\n");
}

// "<3>", "<4>" or "<6>" before each physical line from start on.
void PrefixEveryLine(std::string &out, std::size_t start, PelmLogLevel level)
{
    const char prefix[3] = {'<',
                            KnownLevel(level) == PELM_LOG_ERROR     ? '3'
                            : KnownLevel(level) == PELM_LOG_WARNING ? '4'
                                                                    : '6',
                            '>'};
    std::size_t lineStart = start;
    while (lineStart < out.size())
    {
        // The prefix holds no line feed, so the search from lineStart finds the end of the line
        // just prefixed. The closing line feed leads to out.size() and ends the loop, so nothing
        // is put after it: at info level "a\n    b\n" becomes "<6>a\n<6>    b\n".
        out.insert(lineStart, prefix, sizeof prefix);
        const std::size_t feed = out.find('\n', lineStart);
        lineStart = feed == std::string::npos ? out.size() : feed + 1;
    }
}

} // namespace

std::string_view LevelName(PelmLogLevel level)
{
    // The switch is on the result of KnownLevel, and whatever is neither error nor warning is
    // named "info".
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

// The marker ends in a blank, so the trace's text can follow directly. For a cut name the dots
// stand after the quoted part, which tells them from dots in the name itself.
void AppendRedirectMarker(std::string &out, std::string_view fileModule, Redirect redirect)
{
    bool cut = false;
    const std::string_view shown = ShownName(fileModule, cut);
    out.append("[file module ").append(RedirectName(redirect)).append(": ");
    out.append(QuotedForLine(shown));
    out.append(cut ? "...] " : "] ");
}

void AppendTraceLine(std::string &out, const LineStyle &style, const timespec &time,
                     const TraceLineParts &parts)
{
    // out may already hold earlier lines; remembering where this one starts keeps them from
    // getting a second prefix.
    const std::size_t start = out.size();
    if (style.format == LineFormat::JsonLines)
    {
        AppendJsonLine(out, style, time, parts);
    }
    else
    {
        AppendTextLine(out, style, time, parts);
    }
    if (style.levelPrefix)
    {
        PrefixEveryLine(out, start, parts.level);
    }
}

} // namespace pelmbaseutil

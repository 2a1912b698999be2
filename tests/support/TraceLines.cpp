#include "TraceLines.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <utility>

namespace norv::testing
{

namespace
{

bool IsTime(std::string_view time)
{
    // A d stands for a digit and any other character for itself. Only the form counts: "2026-99-99
    // 99:99:99.999" passes.
    constexpr std::string_view TimeShape = "dddd-dd-dd dd:dd:dd.ddd";
    if (time.size() != TimeShape.size())
    {
        return false;
    }
    for (std::size_t i = 0; i < TimeShape.size(); ++i)
    {
        // The cast is needed because isdigit is undefined for negative values, which a plain char
        // may hold for bytes above 127.
        const bool digit = std::isdigit(static_cast<unsigned char>(time[i])) != 0;
        if (TimeShape[i] == 'd' ? !digit : time[i] != TimeShape[i])
        {
            return false;
        }
    }
    return true;
}

// Takes "[<field>] " off the front of rest.
std::optional<std::string> TakeBracketed(std::string_view &rest)
{
    if (rest.empty() || rest.front() != '[')
    {
        return std::nullopt;
    }
    // For "[info] [ModA] hi", close is 5: characters 1 to 4 become the field and 7 characters are
    // removed, leaving "[ModA] hi". When no field is found, rest stays as it was.
    const std::size_t close = rest.find("] ");
    if (close == std::string_view::npos)
    {
        return std::nullopt;
    }
    std::string field(rest.substr(1, close - 1));
    rest.remove_prefix(close + 2);
    return field;
}

} // namespace

// ParseTraceLine accepts just these three names, so a change here needs the same change there.
const char *LevelName(PelmLogLevel level)
{
    switch (level)
    {
    case PELM_LOG_ERROR:
        return "error";
    case PELM_LOG_WARNING:
        return "warning";
    default:
        return "info";
    }
}

std::string WrittenText(std::string text)
{
    if (!text.empty() && text.back() == '\n')
    {
        text.pop_back();
    }
    return text;
}

std::ostream &operator<<(std::ostream &out, const TraceLine &line)
{
    // PrintToString quotes the text and escapes line feeds, so a trace of several lines still
    // prints as one.
    return out << '[' << line.level << "] [" << line.sender << "] "
               << ::testing::PrintToString(line.text);
}

std::optional<TraceLine> ParseTraceLine(std::string_view line)
{
    // Must equal the length of TimeShape in IsTime. The size is tested first, so that the
    // character after the time exists when it is read.
    constexpr std::size_t TimeLength = 23;
    if (line.size() < TimeLength + 1 || !IsTime(line.substr(0, TimeLength)) ||
        line[TimeLength] != ' ')
    {
        return std::nullopt;
    }
    std::string_view rest = line.substr(TimeLength + 1);
    std::optional<std::string> level = TakeBracketed(rest);
    if (!level || (*level != "error" && *level != "warning" && *level != "info"))
    {
        return std::nullopt;
    }
    std::optional<std::string> sender = TakeBracketed(rest);
    if (!sender)
    {
        return std::nullopt;
    }
    return TraceLine{*level, *sender, std::string(rest)};
}

std::vector<std::string> SplitLines(std::string_view content)
{
    std::vector<std::string> lines;
    while (!content.empty())
    {
        // Without a further line feed, the rest becomes the last line. "a\n\nb" gives "a", "" and
        // "b", while a line feed at the very end adds no empty line.
        const std::size_t end = content.find('\n');
        lines.emplace_back(content.substr(0, end));
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
    }
    return lines;
}

std::vector<std::string> ReadLines(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return SplitLines(content);
}

std::vector<TraceLine> ParseTraceLines(const std::vector<std::string> &lines)
{
    constexpr std::string_view Continuation = "    ";
    std::vector<TraceLine> parsed;
    for (const std::string &line : lines)
    {
        // An indented line before any trace has nothing to continue and ends up as a failure. Only
        // four blanks are taken off, so a text's own deeper indentation survives: after "a", the
        // line "      b" gives "a\n  b".
        if (!parsed.empty() && line.compare(0, Continuation.size(), Continuation) == 0)
        {
            parsed.back().text += '\n';
            parsed.back().text += line.substr(Continuation.size());
        }
        else if (std::optional<TraceLine> traceLine = ParseTraceLine(line))
        {
            parsed.push_back(std::move(*traceLine));
        }
        else
        {
            ADD_FAILURE() << "not a whole trace line: \"" << line.substr(0, 200) << "\"";
        }
    }
    return parsed;
}

std::vector<TraceLine> ReadTraceLines(const std::filesystem::path &file)
{
    // Names the file in the failures for lines that are not trace lines.
    SCOPED_TRACE(file.string());
    return ParseTraceLines(ReadLines(file));
}

std::vector<std::string> TextsOf(const std::filesystem::path &file)
{
    std::vector<std::string> texts;
    for (const TraceLine &line : ReadTraceLines(file))
    {
        texts.push_back(line.text);
    }
    return texts;
}

} // namespace norv::testing

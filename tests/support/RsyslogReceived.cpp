/*
 * Defines a one-line JSON format and reads it back. One table of fields drives both directions:
 * the template is generated from it for rsyslogd's configuration, and the parser demands the same
 * keys in the same order with no space between them. The parser is therefore not a general JSON
 * reader, and any departure from the format throws with the offending line. Reading a file splits
 * it at newlines and parses each finished line.
 */
#include "RsyslogReceived.h"

#include <array>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace norv::testing
{

namespace
{

// The fields in the order the template writes them, with their rsyslog
// property names.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> Fields = {{
    {"pri", "pri"},
    {"app", "app-name"},
    {"programname", "programname"},
    {"tag", "syslogtag"},
    {"procid", "procid"},
    {"sd", "structured-data"},
    {"msg", "msg"},
    {"raw", "rawmsg"},
}};

[[noreturn]] void Malformed(std::string_view line, std::string_view why)
{
    throw std::runtime_error("rsyslogd wrote a line that is not one of the template's (" +
                             std::string(why) + "): " + std::string(line));
}

// Takes both letter cases and returns -1 for any other character, which ReadString turns into an
// error.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
    {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f')
    {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F')
    {
        return c - 'A' + 10;
    }
    return -1;
}

// Reads one JSON string starting at its opening quote; returns its bytes
// (rsyslog writes bytes outside ASCII as they are, and \u only below 0x100).
std::string ReadString(std::string_view line, std::size_t &at)
{
    // at must stand on the opening quote; on return it stands just past the closing one, where the
    // next Expect goes on.
    if (at >= line.size() || line[at] != '"')
    {
        Malformed(line, "a string was expected");
    }
    std::string value;
    for (++at; at < line.size(); ++at)
    {
        const char c = line[at];
        if (c == '"')
        {
            ++at;
            return value;
        }
        if (c != '\\')
        {
            value += c;
            continue;
        }
        // A backslash as the last character leaves the loop and ends in the unterminated string
        // error, instead of reading past the line.
        if (++at >= line.size())
        {
            break;
        }
        switch (line[at])
        {
        case '"':
        case '\\':
        case '/':
            value += line[at];
            break;
        case 'b':
            value += '\b';
            break;
        case 'f':
            value += '\f';
            break;
        case 'n':
            value += '\n';
            break;
        case 'r':
            value += '\r';
            break;
        case 't':
            value += '\t';
            break;
        case 'u':
        {
            int code = 0;
            for (int digit = 0; digit < 4; ++digit)
            {
                const int nibble = ++at < line.size() ? HexDigit(line[at]) : -1;
                if (nibble < 0)
                {
                    Malformed(line, "a bad \\u escape");
                }
                code = code * 16 + nibble;
            }
            // An escape stands for one byte of the message, so a larger value would be cut short
            // by the cast below and the comparison byte for byte would be wrong.
            if (code > 0xff)
            {
                Malformed(line, "a \\u escape above 0xff");
            }
            value += static_cast<char>(code);
            break;
        }
        default:
            Malformed(line, "an unknown escape");
        }
    }
    Malformed(line, "an unterminated string");
}

void Expect(std::string_view line, std::size_t &at, std::string_view text)
{
    // substr shortens itself at the end of the line, so a line that is too short compares unequal
    // and is reported as malformed. at moves only on a match.
    if (line.substr(at, text.size()) != text)
    {
        Malformed(line, "\"" + std::string(text) + "\" was expected");
    }
    at += text.size();
}

} // namespace

std::string RsyslogTemplate(std::string_view name)
{
    std::string text = "template(name=\"" + std::string(name) + "\" type=\"list\") {\n";
    // The first field opens the object and the others follow a comma. ParseRsyslogLine steps its
    // separator the same way, and the two must change together.
    char separator = '{';
    for (const auto &[field, property] : Fields)
    {
        text += "  constant(value=\"";
        text += separator;
        // Escaped twice, for C++ and for rsyslog's own strings: the first field's constant reads
        // "{\"pri\":\"" in the configuration and writes {"pri":" to the file. The property follows
        // without quotes of its own, and the next constant closes the string.
        text += "\\\"" + std::string(field) + "\\\":\\\"\")\n";
        text += "  property(name=\"" + std::string(property) + "\" format=\"json\")\n";
        text += "  constant(value=\"\\\"\")\n";
        separator = ',';
    }
    // The \n reaches rsyslog as an escape and ends each object's line, which ReadRsyslogFile needs
    // to tell a finished line from one still being written.
    text += "  constant(value=\"}\\n\")\n}\n";
    return text;
}

RsyslogMessage ParseRsyslogLine(std::string_view line)
{
    RsyslogMessage message;
    // Paired with Fields by index, so the order here must be that of the table; a swap would still
    // compile and fill the wrong members.
    std::string *const values[] = {&message.pri, &message.appName, &message.programName,
                                   &message.tag, &message.procId,  &message.structuredData,
                                   &message.msg, &message.raw};
    std::size_t at = 0;
    char separator = '{';
    for (std::size_t field = 0; field < Fields.size(); ++field)
    {
        Expect(line, at,
               std::string(1, separator) + "\"" + std::string(Fields[field].first) + "\":");
        *values[field] = ReadString(line, at);
        separator = ',';
    }
    Expect(line, at, "}");
    if (at != line.size())
    {
        Malformed(line, "bytes after the object");
    }
    return message;
}

std::vector<RsyslogMessage> ReadRsyslogFile(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    std::vector<RsyslogMessage> messages;
    std::size_t start = 0;
    // For "ab\ncd" the first newline is at 2, which gives "ab" and moves start to 3; no further
    // newline is found, so "cd" waits for a later read. An empty line is passed on too and throws
    // as malformed.
    for (std::size_t end = content.find('\n'); end != std::string::npos;
         end = content.find('\n', start))
    {
        messages.push_back(ParseRsyslogLine(std::string_view(content).substr(start, end - start)));
        start = end + 1;
    }
    return messages;
}

} // namespace norv::testing

// The level and source-location entry points, and the line composer.
#include <norv/DebugKit.h>

#include <charconv>
#include <utility>

namespace norv
{
namespace
{

constexpr char FileNameLabel[] = " FileName: ";
constexpr char FileLineLabel[] = " FileLine: ";
constexpr char ErrCodeLabel[] = " ErrCode: ";

// GetOutputString's separators: one after the leading text and one between
// the two names; the other before the message.
constexpr char NameSeparator[] = " ";
constexpr char MessageSeparator[] = " : ";

// A minus sign and the ten digits of the most negative 32-bit int, plus a
// terminator.
constexpr std::size_t DecimalBufferSize = 12;
static_assert(sizeof(int) == 4, "DecimalBufferSize holds a 32-bit int");

void AppendDecimal(std::string &text, int value, char (&buffer)[DecimalBufferSize])
{
    const std::to_chars_result result = std::to_chars(buffer, buffer + DecimalBufferSize, value);
    text.append(buffer, result.ptr);
}

} // namespace

void CDebugKit::Error(const std::string &message, const std::string &fileModule)
{
    RunLog_i(message, 1, fileModule, false);
}

void CDebugKit::Warn(const std::string &message, const std::string &fileModule)
{
    RunLog_i(message, 2, fileModule, false);
}

void CDebugKit::Info(const std::string &message, const std::string &fileModule)
{
    RunLog_i(message, 3, fileModule, false);
}

void CDebugKit::WriteLog(const DirLogType & /*dirLogType*/, const std::string &message,
                         char levelCode, const std::string &fileName, int line, int errorCode,
                         const std::string &fileModule)
{
    std::string text;
    text.reserve(message.size() + fileName.size() + sizeof FileNameLabel + sizeof FileLineLabel +
                 sizeof ErrCodeLabel + 2 * DecimalBufferSize);
    text.append(message);
    if (!fileName.empty())
    {
        char decimal[DecimalBufferSize];
        text.append(FileNameLabel).append(fileName).append(FileLineLabel);
        AppendDecimal(text, line, decimal);
        if (errorCode != 0)
        {
            text.append(ErrCodeLabel);
            AppendDecimal(text, errorCode, decimal);
        }
    }
    if (text.empty() || text.back() != '\n')
    {
        text.push_back('\n');
    }
    RunLog(text, levelCode, fileModule);
}

void CDebugKit::GetOutputString(const std::string &message, const std::string &leadingText,
                                std::string &output) const
{
    // Composed apart, so that output may be the same string as an input.
    std::string line;
    line.reserve(leadingText.size() + moduleName.size() + subModuleName.size() + message.size() +
                 2 * (sizeof NameSeparator - 1) + sizeof MessageSeparator - 1);
    line.append(leadingText)
        .append(NameSeparator)
        .append(moduleName)
        .append(NameSeparator)
        .append(subModuleName)
        .append(MessageSeparator)
        .append(message);
    output = std::move(line);
}

} // namespace norv

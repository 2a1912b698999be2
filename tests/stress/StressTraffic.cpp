#include "StressTraffic.h"

#include "NotInitedMessage.h"

#include <cstdio>
#include <iterator>

namespace norv::testing
{
namespace
{

constexpr int EntryPointCount = 7;

// Level codes handed to the entry points that take one, with the level the
// manager must see: only the numbers 1 and 2 are error and warning.
struct LevelCase
{
    char code;
    PelmLogLevel level;
};

constexpr LevelCase LevelCases[] = {
    {1, PELM_LOG_ERROR},  {2, PELM_LOG_WARNING}, {3, PELM_LOG_INFO},   {0, PELM_LOG_INFO},
    {'1', PELM_LOG_INFO}, {-1, PELM_LOG_INFO},   {127, PELM_LOG_INFO},
};

// Changes once per round of the entry points, so that each entry point that
// takes a level code meets every code.
LevelCase LevelFor(int seq)
{
    return LevelCases[static_cast<std::size_t>(seq / EntryPointCount) % std::size(LevelCases)];
}

// Empty (the kit's default), a named module, and a single blank, which is a
// file module of its own.
std::string FileModuleFor(int thread, int seq)
{
    switch (seq % 3)
    {
    case 0:
        return std::string();
    case 1:
        return "module" + std::to_string(thread % 2);
    default:
        return " ";
    }
}

std::string Token(int thread, int seq)
{
    return std::to_string(thread) + ":" + std::to_string(seq);
}

int ErrorCodeFor(int seq)
{
    return seq % 2 == 0 ? 0 : -seq;
}

} // namespace

void SendMessage(CDebugKit &kit, int thread, int seq)
{
    const std::string fileModule = FileModuleFor(thread, seq);
    const char code = LevelFor(seq).code;
    const std::string token = Token(thread, seq);
    switch (seq % EntryPointCount)
    {
    case 0:
        kit.RunLog(code, "%s formatted", token.c_str());
        break;
    case 1:
        // The zero character ends the formatted text.
        kit.RunLog(fileModule, code, "%s%c cut here", token.c_str(), 0);
        break;
    case 2:
        kit.RunLog(token + " as string", code, fileModule);
        break;
    case 3:
        kit.Error(token, fileModule);
        break;
    case 4:
        kit.Warn(token, fileModule);
        break;
    case 5:
        kit.Info(token, fileModule);
        break;
    default:
        kit.WriteLog(DirLogFileModule, token, code, "stress.cpp", seq, ErrorCodeFor(seq),
                     fileModule);
        break;
    }
}

ExpectedDelivery Expected(int thread, int seq, const std::string &defaultFileModule)
{
    const std::string fileModule = FileModuleFor(thread, seq);
    const std::string destination = fileModule.empty() ? defaultFileModule : fileModule;
    const PelmLogLevel level = LevelFor(seq).level;
    const std::string token = Token(thread, seq);
    switch (seq % EntryPointCount)
    {
    case 0:
        return {token + " formatted", level, defaultFileModule};
    case 1:
        return {token, level, destination};
    case 2:
        return {token + " as string", level, destination};
    case 3:
        return {token, PELM_LOG_ERROR, destination};
    case 4:
        return {token, PELM_LOG_WARNING, destination};
    case 5:
        return {token, PELM_LOG_INFO, destination};
    default:
    {
        std::string text = token + " FileName: stress.cpp FileLine: " + std::to_string(seq);
        if (ErrorCodeFor(seq) != 0)
        {
            text += " ErrCode: " + std::to_string(ErrorCodeFor(seq));
        }
        return {text + "\n", level, destination};
    }
    }
}

std::string NotInitedText(const std::string &module, const std::string &subModule)
{
    return NotInitedMessage(module + "_" + subModule);
}

std::optional<Sender> SenderOf(const std::string &text)
{
    Sender sender{};
    char after = 0;
    // "%c" must match: a bare "<t>:<s>" or one followed by a blank.
    const int matched = std::sscanf(text.c_str(), "%d:%d%c", &sender.thread, &sender.seq, &after);
    if (matched == 2 || (matched == 3 && after == ' '))
    {
        return sender;
    }
    return std::nullopt;
}

} // namespace norv::testing

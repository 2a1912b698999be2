#include "BenchKits.h"

#include <stdexcept>

namespace norvbench
{

const std::string kMessage = "connection 42 accepted from peer gateway";
const char *const kFormatText = "abcdef";
const std::string kFileModule = "kitfile";
const std::string kSourceFile = "Session.cpp";
const std::string kNoFileModule;

const std::string &DeliveredText(long textIndex)
{
    static const std::string texts[] = {
        kMessage, "value " + std::to_string(kFormatNumber) + " " + kFormatText,
        kMessage + " FileName: " + kSourceFile + " FileLine: " + std::to_string(kSourceLine) +
            " ErrCode: " + std::to_string(kErrorCode) + "\n"};
    return texts[textIndex];
}

KitNames NamesFor(long traceNameLength, bool withFileModule)
{
    switch (traceNameLength)
    {
    case 7:
        return {"kit", withFileModule ? "fil" : "dsp"};
    case 20:
        return {"kitmodule1", withFileModule ? "filemodl1" : "dispatch1"};
    default:
        throw std::invalid_argument("no names for this traceName length");
    }
}

norv::CDebugKit &RegisteredKit(long traceNameLength, bool withFileModule)
{
    // [short or long name][with a default file module or not]
    static std::unique_ptr<norv::CDebugKit> kits[2][2];
    std::unique_ptr<norv::CDebugKit> &kit =
        kits[traceNameLength == 7 ? 0 : 1][withFileModule ? 1 : 0];
    if (kit == nullptr)
    {
        const KitNames names = NamesFor(traceNameLength, withFileModule);
        kit = std::make_unique<norv::CDebugKit>(names.module, names.subModule,
                                                withFileModule ? kFileModule : std::string());
    }
    return *kit;
}

norv::CDebugKit &ThreadKit(int threadIndex)
{
    static constexpr int kMaxThreads = 8;
    static std::unique_ptr<norv::CDebugKit> kits[kMaxThreads];
    if (threadIndex < 0 || threadIndex >= kMaxThreads)
    {
        throw std::out_of_range("more threads than thread kits");
    }
    std::unique_ptr<norv::CDebugKit> &kit = kits[threadIndex];
    if (kit == nullptr)
    {
        kit = std::make_unique<norv::CDebugKit>("thr", "t0" + std::to_string(threadIndex),
                                                std::string());
    }
    return *kit;
}

norv::CDebugKit &SharedKit()
{
    static norv::CDebugKit kit("thr", "shr", std::string());
    return kit;
}

} // namespace norvbench

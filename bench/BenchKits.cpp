/*
 * Supplies the fixed texts and names and builds debug kits on demand, keeping each in a
 * function-local static table so that later calls return the same object. A kit is made the first
 * time its slot is asked for, which lets a caller start the trace manager beforehand. The slots
 * have no lock of their own, so the first call for a slot must finish before another thread asks
 * for the same one.
 */
#include "BenchKits.h"

#include <new>
#include <stdexcept>

namespace norv::bench
{

const std::string Message = "connection 42 accepted from peer gateway";
const char *const FormatText = "abcdef";
const std::string FileModule = "kitfile";
const std::string SourceFile = "Session.cpp";
const std::string NoFileModule;

// Built on the first call from the constants above. Index 1 gives "value 42 abcdef"; the index is
// not checked, so it must be 0 to 2.
const std::string &DeliveredText(long textIndex)
{
    static const std::string texts[] = {
        Message, "value " + std::to_string(FormatNumber) + " " + FormatText,
        Message + " FileName: " + SourceFile + " FileLine: " + std::to_string(SourceLine) +
            " ErrCode: " + std::to_string(ErrorCode) + "\n"};
    return texts[textIndex];
}

// The lengths count the joining space: 3 + 1 + 3 = 7 and 10 + 1 + 9 = 20.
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
                                                withFileModule ? FileModule : std::string());
    }
    return *kit;
}

norv::CDebugKit &ThreadKit(int threadIndex)
{
    static constexpr int MaxThreads = 8;
    static std::unique_ptr<norv::CDebugKit> kits[MaxThreads];
    if (threadIndex < 0 || threadIndex >= MaxThreads)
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

namespace
{

// A kit built into storage of its own at a chosen offset from a cache line.
class PlacedKit
{
public:
    // Constructs the kit inside storage_, whose extra cache line leaves room for an offset below
    // 64. The destructor has to end the kit by hand, as nothing else destroys an object made with
    // placement new.
    explicit PlacedKit(std::size_t offset)
        : kit_(new (storage_ + offset)
                   norv::CDebugKit("thr", "s" + std::to_string(offset), std::string()))
    {
    }
    ~PlacedKit() { kit_->~CDebugKit(); }
    PlacedKit(const PlacedKit &) = delete;
    PlacedKit &operator=(const PlacedKit &) = delete;

    norv::CDebugKit &Kit() { return *kit_; }

private:
    alignas(CacheLineBytes) unsigned char storage_[CacheLineBytes + sizeof(norv::CDebugKit)];
    norv::CDebugKit *const kit_;
};

} // namespace

norv::CDebugKit &SharedKitAt(std::size_t offset)
{
    static std::unique_ptr<PlacedKit> kits[CacheLineBytes / PlacementStep];
    if (offset >= CacheLineBytes || offset % PlacementStep != 0)
    {
        throw std::out_of_range("no kit at this offset");
    }
    // With a step of 16, offset 48 uses slot 3.
    std::unique_ptr<PlacedKit> &kit = kits[offset / PlacementStep];
    if (kit == nullptr)
    {
        kit = std::make_unique<PlacedKit>(offset);
    }
    return kit->Kit();
}

} // namespace norv::bench

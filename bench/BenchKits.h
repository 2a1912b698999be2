// The kits, names and messages that the cases share, so that the kit, its
// floors and its peers all work on the same names and the same text.
#ifndef NORV_BENCH_BENCHKITS_H
#define NORV_BENCH_BENCHKITS_H

#include <norv/DebugKit.h>

#include <cstddef>
#include <memory>
#include <string>

namespace norv::bench
{

// A text of 40 characters: longer than the short-string buffer, as most
// traces are; the entry points take it by reference and copy it only to hold
// it back.
extern const std::string Message;
// The arguments of the printf-style case, "value %d %s" (spdlog: "value {}
// {}"): a text of 15 characters, which fits the short-string buffer.
constexpr int FormatNumber = 42;
extern const char *const FormatText;
// The texts that reach the manager, by the floors' text argument: 0 Message
// (Info, the string RunLog), 1 the printf-style text, 2 WriteLog's text.
const std::string &DeliveredText(long textIndex);
// The default file module of the kits that have one.
extern const std::string FileModule;
// The source location of the WriteLog case.
extern const std::string SourceFile;
constexpr int SourceLine = 214;
constexpr int ErrorCode = 7;

struct KitNames
{
    std::string module;
    std::string subModule;

    std::string TraceName() const { return module + " " + subModule; }
    std::string SubModuleKey() const { return module + "_" + subModule; }
};

// Names whose traceName has traceNameLength (7 or 20) characters; the kits with
// and without a default file module have different sub-modules, so that each
// registers its own.
KitNames NamesFor(long traceNameLength, bool withFileModule);

// The kit of NamesFor, made on first use while the manager runs, so that it
// registers its sub-module itself and each dispatch makes one lookup.
norv::CDebugKit &RegisteredKit(long traceNameLength, bool withFileModule);

// The kit of the thread with this index (0 to 7) of the threaded cases, with a
// 7-character traceName. Made on that thread's first call while the manager
// runs, and kept for the later runs; only that thread touches it.
norv::CDebugKit &ThreadKit(int threadIndex);

// The offsets from a cache line's start at which the shared-kit cases place
// a kit: every multiple of 16 bytes (what malloc gives) that the class's
// alignment allows, below 64.
constexpr std::size_t CacheLineBytes = 64;
constexpr std::size_t HeapAlignment = 16;
constexpr std::size_t PlacementStep = alignof(norv::CDebugKit) > HeapAlignment
                                          ? alignof(norv::CDebugKit)
                                          : HeapAlignment;

// The one kit at offset bytes past a cache line's start that every thread of
// a shared-kit case uses; made on first use while the manager runs.
norv::CDebugKit &SharedKitAt(std::size_t offset);

// The file-module argument of the cases: none, so that the kit's default file
// module, if any, applies.
extern const std::string NoFileModule;

} // namespace norv::bench

#endif

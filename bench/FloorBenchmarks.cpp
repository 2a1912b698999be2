// The floors: each step that every trace must take, alone. An entry point's
// floor is the sum of the steps it is required to make (scripts/bench adds
// them up): IsInit, one registry lookup, one uncontended lock and unlock,
// building traceName, the manager's call, and for the printf-style form the
// formatting with vsnprintf, for WriteLog composing its text.
#include "BenchKits.h"
#include "BenchManager.h"
#include "CallLoop.h"
#include "Names.h"

#include "debugmgr/PelmDebugMgr.h"

#include <ace/Guard_T.h>
#include <ace/Thread_Mutex.h>
#include <benchmark/benchmark.h>

#include <bitset>
#include <charconv>
#include <cstdarg>
#include <cstdio>

namespace norv::bench
{
namespace
{

void FloorIsInit(benchmark::State &state)
{
    TimeCalls(state, [] { benchmark::DoNotOptimize(PelmDebugMgr::Instance()->IsInit()); });
}
BENCHMARK(FloorIsInit)->Setup(ManagerRunning);

// Argument: the traceName length; the key has as many characters.
void FloorLookup(benchmark::State &state)
{
    RegisteredKit(state.range(0), false);
    const std::string key = NamesFor(state.range(0), false).SubModuleKey();
    std::bitset<32> flags;
    std::bitset<32> mask;
    TimeCalls(state,
              [&] {
                  benchmark::DoNotOptimize(
                      PelmDebugMgr::Instance()->GetSubModuleInfo(key, flags, mask));
              });
}
BENCHMARK(FloorLookup)->ArgName("name")->Arg(7)->Arg(20)->Setup(ManagerRunning);

void FloorLock(benchmark::State &state)
{
    ACE_Thread_Mutex mutex(nullptr, nullptr);
    TimeCalls(state, [&] { ACE_Guard<ACE_Thread_Mutex> guard(mutex); });
}
BENCHMARK(FloorLock);

// With the kit's own join, so that the floor is what the kit does.
void FloorTraceName(benchmark::State &state)
{
    const KitNames names = NamesFor(state.range(0), false);
    TimeCalls(state,
              [&]
              {
                  std::string traceName = JoinNames(names.module, ' ', names.subModule);
                  benchmark::DoNotOptimize(traceName.data());
              });
}
BENCHMARK(FloorTraceName)->ArgName("name")->Arg(7)->Arg(20);

void NamesAndTexts(benchmark::internal::Benchmark *benchmark)
{
    benchmark->ArgNames({"name", "text"})->ArgsProduct({{7, 20}, {0, 1, 2}});
    benchmark->Setup(ManagerRunning);
}

// The manager's call with a prepared name and text, to its discard
// destination. Arguments: the traceName length and the text (DeliveredText).
void FloorTrace(benchmark::State &state)
{
    const std::string traceName = NamesFor(state.range(0), false).TraceName();
    const char *const text = DeliveredText(state.range(1)).c_str();
    TimeCalls(state,
              [&] {
                  PelmDebugMgr::Instance()->Trace(traceName, PELM_LOG_INFO, text, nullptr, false,
                                                  false);
              });
}
BENCHMARK(FloorTrace)->Apply(NamesAndTexts);

// As FloorTrace, to the kits' file module.
void FloorAppTrace(benchmark::State &state)
{
    const std::string traceName = NamesFor(state.range(0), true).TraceName();
    const char *const text = DeliveredText(state.range(1)).c_str();
    TimeCalls(state,
              [&]
              {
                  PelmDebugMgr::Instance()->AppTrace(traceName, PELM_LOG_INFO, text, nullptr, false,
                                                     false, FileModule);
              });
}
BENCHMARK(FloorAppTrace)->Apply(NamesAndTexts);

// The kit's formatting: vsnprintf into the 1024-character buffer, which is
// zeroed only when formatting fails.
__attribute__((format(printf, 2, 3))) void FormatInto(char (&buffer)[1024], const char *format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    static_cast<void>(std::vsnprintf(buffer, sizeof buffer, format, arguments));
    va_end(arguments);
}

void FloorFormat(benchmark::State &state)
{
    TimeCalls(state,
              []
              {
                  char buffer[1024];
                  FormatInto(buffer, "value %d %s", FormatNumber, FormatText);
                  benchmark::DoNotOptimize(buffer);
              });
}
BENCHMARK(FloorFormat);

// WriteLog's text: the message with its source location and line end, in one
// reserved string.
void FloorWriteLogText(benchmark::State &state)
{
    static constexpr char FileNameLabel[] = " FileName: ";
    static constexpr char FileLineLabel[] = " FileLine: ";
    static constexpr char ErrCodeLabel[] = " ErrCode: ";
    TimeCalls(state,
              []
              {
                  char digits[12];
                  std::string text;
                  text.reserve(Message.size() + SourceFile.size() + sizeof FileNameLabel +
                               sizeof FileLineLabel + sizeof ErrCodeLabel + 2 * sizeof digits);
                  text.append(Message).append(FileNameLabel).append(SourceFile);
                  text.append(FileLineLabel);
                  text.append(digits,
                              std::to_chars(digits, digits + sizeof digits, SourceLine).ptr);
                  text.append(ErrCodeLabel);
                  text.append(digits, std::to_chars(digits, digits + sizeof digits, ErrorCode).ptr);
                  text.push_back('\n');
                  benchmark::DoNotOptimize(text.data());
              });
}
BENCHMARK(FloorWriteLogText);

} // namespace
} // namespace norv::bench

// One Info to the discard destination with a thousand and with a million
// sub-modules registered, each by a short-lived kit of its own: a lookup in
// the trace manager's registry should not depend on how many keys it holds.
//
// Registrations last for the life of the process, so these cases run in a
// binary of their own, the thousand first (scripts/bench runs it without
// interleaving), and never beside cases whose figures the keys would change.
#include "BenchKits.h"
#include "BenchManager.h"
#include "CallLoop.h"

#include <benchmark/benchmark.h>

#include <string>

namespace norv::bench
{
namespace
{

// Keys registered so far, besides the timed kit's.
long registeredKeys = 0;

// Registers keys until state.range(0) are registered, each by a kit that is
// destroyed at once.
void KeysRegistered(const benchmark::State &state)
{
    ManagerRunning(state);
    RegisteredKit(7, false);
    for (; registeredKeys < state.range(0); ++registeredKeys)
    {
        norv::CDebugKit kit("reg", "key" + std::to_string(registeredKeys), std::string());
    }
}

void RegistryTrace(benchmark::State &state)
{
    norv::CDebugKit &kit = RegisteredKit(7, false);
    TimeCalls(state, [&] { kit.Info(Message, NoFileModule); });
}
BENCHMARK(RegistryTrace)->ArgName("keys")->Arg(1000)->Arg(1000 * 1000)->Setup(KeysRegistered);

} // namespace
} // namespace norv::bench

// What levels per sub-module cost a trace: the manager's Trace to its discard
// destination from a registered sender with no pattern of its own, while no
// pattern is set and while 16 patterns are set for other sub-modules, and
// from a sender that has a pattern. The first is the floor FloorTrace is.
#include "BenchManager.h"
#include "CallLoop.h"

#include "debugmgr/PelmDebugMgr.h"
#include "pelmbaseutil/DebugMgrControl.h"

#include <benchmark/benchmark.h>

#include <bitset>
#include <string>

namespace norv::bench
{
namespace
{

const std::string Sender = "Billing Invoices";
constexpr int OtherSubModules = 16;

void Register(const std::string &key)
{
    const std::bitset<32> flags;
    PelmDebugMgr::Instance()->RegSubModuleInfo(key, flags, flags, true);
}

// A fresh session (levels end with one) with the sender registered, and the
// argument's number of other sub-modules registered with a level each.
void LevelsSet(const benchmark::State &state)
{
    StopManager();
    StartManager();
    Register("Billing_Invoices");
    for (int i = 0; i < state.range(0); ++i)
    {
        const std::string key = "Shipping_Sub" + std::to_string(i);
        Register(key);
        pelmbaseutil::SetTraceLevel(key, PELM_LOG_ERROR);
    }
}

void TraceFromTheSender(benchmark::State &state)
{
    TimeCalls(
        state, []
        { PelmDebugMgr::Instance()->Trace(Sender, PELM_LOG_INFO, "text", nullptr, false, false); });
}

// Argument: how many other sub-modules have a pattern.
void LevelTrace(benchmark::State &state)
{
    TraceFromTheSender(state);
}
BENCHMARK(LevelTrace)
    ->ArgName("patterns")
    ->Arg(0)
    ->Arg(OtherSubModules)
    ->Setup(LevelsSet)
    ->Teardown(ManagerStopped);

// The sender's own pattern, which lets its trace through: the lock-free
// lookup of its level.
void LevelTracePatterned(benchmark::State &state)
{
    pelmbaseutil::SetTraceLevel("*", PELM_LOG_ERROR);
    pelmbaseutil::SetTraceLevel("Billing_*", PELM_LOG_INFO);
    TraceFromTheSender(state);
}
BENCHMARK(LevelTracePatterned)
    ->Arg(OtherSubModules)
    ->ArgName("patterns")
    ->Setup(LevelsSet)
    ->Teardown(ManagerStopped);

} // namespace
} // namespace norv::bench

// Sends a million messages to a kit while the trace manager is not
// initialised and checks that the peak resident size stops growing after the
// first 1000, the most that a kit holds back. Prints what it measured; exits
// non-zero when the peak grew by 1 MiB or more after the first 1000.
#include <norv/DebugKit.h>

#include <sys/resource.h>

#include <cstdio>
#include <string>

namespace
{

constexpr long HeldAtMost = 1000;
constexpr long Messages = 1000000;
constexpr long AllowedGrowthKiB = 1024;

long PeakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main()
{
    // 200 characters: a million held records would take some 200 MiB.
    const std::string message(200, 'm');
    const long before = PeakResidentKiB();
    // Its "has not inited" message is the first held record.
    norv::CDebugKit kit("mem", "held", std::string());
    for (long sent = 1; sent < HeldAtMost; ++sent)
    {
        kit.Info(message, std::string());
    }
    const long afterFirst = PeakResidentKiB();
    for (long sent = HeldAtMost; sent < Messages; ++sent)
    {
        kit.Info(message, std::string());
    }
    const long afterAll = PeakResidentKiB();
    const long growth = afterAll - afterFirst;
    std::printf("peak resident size: %ld KiB before, %ld KiB after %ld messages, %ld KiB after "
                "%ld (growth %ld KiB, allowed < %ld KiB)\n",
                before, afterFirst, HeldAtMost, afterAll, Messages, growth, AllowedGrowthKiB);
    return growth < AllowedGrowthKiB ? 0 : 1;
}

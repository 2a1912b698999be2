#include "destinations/file/BackgroundRecovery.h"

#include "destinations/file/LeftBatchBuffer.h"
#include "destinations/file/MappedBatchFile.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace pelmbaseutil
{

namespace
{

constexpr std::chrono::milliseconds kRetryInterval{50};
constexpr std::chrono::seconds kRetryTime{2};

// Drops the held buffers whose process may live: their owner holds them.
void KeepThoseOfGoneProcesses(std::vector<std::string> &held)
{
    held.erase(std::remove_if(held.begin(), held.end(),
                              [](const std::string &name)
                              {
                                  std::string logName;
                                  pid_t owner = 0;
                                  return !MappedBatchFile::ParseName(name, logName, owner) ||
                                         LeftBatchBuffer::ProcessMayLive(owner);
                              }),
               held.end());
}

} // namespace

void BackgroundRecovery::Start(std::shared_ptr<const LogFolder> folder,
                               const RecoverySettings &settings, BuffersLeft left,
                               std::function<void(RecoveryEvent)> tell)
{
    KeepThoseOfGoneProcesses(left.held);
    if (folder == nullptr || (left.notReached.empty() && left.held.empty()))
    {
        return;
    }
    // When no thread can be started, what is left waits for the next recovery.
    thread_.Start([this, folder = std::move(folder), settings, left = std::move(left),
                   tell = std::move(tell)]() mutable
                  { Run(*folder, settings, std::move(left), tell); });
}

void BackgroundRecovery::Run(const LogFolder &folder, const RecoverySettings &settings,
                             BuffersLeft left, const std::function<void(RecoveryEvent)> &tell)
{
    const auto stop = [this] { return thread_.StopRequested(); };
    std::vector<std::string> held = std::move(left.held);
    if (!left.notReached.empty())
    {
        BuffersLeft rest = RecoverBatches(folder, std::move(left.notReached), settings, stop, tell);
        KeepThoseOfGoneProcesses(rest.held);
        held.insert(held.end(), rest.held.begin(), rest.held.end());
    }
    const auto giveUp = std::chrono::steady_clock::now() + kRetryTime;
    while (
        !held.empty() &&
        thread_.SleepUntil(std::min(giveUp, std::chrono::steady_clock::now() + kRetryInterval)) &&
        std::chrono::steady_clock::now() < giveUp)
    {
        held = RecoverBatches(folder, std::move(held), settings, stop, tell).held;
    }
}

} // namespace pelmbaseutil

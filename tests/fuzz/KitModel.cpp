/*
 * Predicts what the manager receives when a kit is built or sends a message. Every message goes
 * through Dispatch, which holds it, drops it or delivers it after replaying the queue. The kit
 * models share one ManagerModel, whose settings steer them and whose lists collect the expected
 * calls. Nothing is locked, so use it from one thread.
 */
#include "KitModel.h"

#include "NotInitedMessage.h"

#include <utility>

namespace norv::fuzzing
{
namespace
{

constexpr std::size_t MaxPendingTraces = 1000;
constexpr std::size_t MaxFormattedLength = 1023;

PelmLogLevel LevelOf(char levelCode)
{
    if (levelCode == 1)
    {
        return PELM_LOG_ERROR;
    }
    if (levelCode == 2)
    {
        return PELM_LOG_WARNING;
    }
    return PELM_LOG_INFO;
}

std::string UpToZero(const std::string &text)
{
    return text.substr(0, text.find('\0'));
}

} // namespace

// Returns true even when the script leaves the key unknown, so callers can tell an attempt from a
// success.
bool ManagerModel::RegisterIfUnknown(const std::string &key)
{
    if (knownKeys.count(key) != 0)
    {
        return false;
    }
    registrations.push_back(key);
    if (registrationMakesKnown)
    {
        knownKeys.insert(key);
    }
    return true;
}

void ManagerModel::Deliver(ModelDelivery delivery)
{
    deliveries.push_back(std::move(delivery));
    // Counts down after recording, so the delivery that throws is still in the list.
    if (deliveriesUntilThrow != 0 && --deliveriesUntilThrow == 0)
    {
        throw ModelDeliveryFailure();
    }
}

KitModel::KitModel(ManagerModel &managerModel, const std::string &module,
                   const std::string &subModule, const std::string &fileModule)
    : manager(managerModel), traceName(module + " " + subModule), key(module + "_" + subModule),
      defaultFileModule(fileModule)
{
    // With the manager ready nothing is queued; otherwise the not-inited text becomes the first
    // held record.
    if (manager.initialised)
    {
        selfRegistered = manager.RegisterIfUnknown(key);
        return;
    }
    Dispatch(FormattedText(testing::NotInitedMessage(UpToZero(key))), 3, std::string(), true);
}

void KitModel::Dispatch(const std::string &message, char levelCode, const std::string &fileModule,
                        bool runLogFlag)
{
    const PelmLogLevel level = LevelOf(levelCode);
    if (!manager.initialised)
    {
        // A full queue drops the newest message and keeps the oldest 1000.
        if (queue.size() < MaxPendingTraces)
        {
            queue.push_back({message, level, fileModule});
        }
        return;
    }
    // Set after one attempt, so a failed registration is not repeated. A key that was already
    // known leaves it false, and the kit can still register if that key is forgotten later.
    if (!selfRegistered && manager.RegisterIfUnknown(key))
    {
        selfRegistered = true;
    }
    if (manager.knownKeys.count(key) == 0)
    {
        return;
    }
    // A failed replay keeps the whole queue for the next one.
    for (const Held &held : queue)
    {
        // Held records carry no flag of their own and go out with that of the message that
        // triggers the replay.
        Deliver(held.message, held.level, held.fileModule, runLogFlag);
    }
    queue.clear();
    Deliver(message, level, fileModule, runLogFlag);
}

void KitModel::Deliver(const std::string &text, PelmLogLevel level, const std::string &fileModule,
                       bool runLogFlag)
{
    manager.Deliver({traceName, level, UpToZero(text), runLogFlag,
                     fileModule.empty() ? defaultFileModule : fileModule});
}

std::string FormattedText(const std::string &fullText)
{
    return UpToZero(fullText.substr(0, MaxFormattedLength));
}

std::string WriteLogText(const std::string &message, const std::string &fileName, int line,
                         int errorCode)
{
    std::string text = message;
    if (!fileName.empty())
    {
        text += " FileName: " + fileName + " FileLine: " + std::to_string(line);
        if (errorCode != 0)
        {
            text += " ErrCode: " + std::to_string(errorCode);
        }
    }
    // Tests for empty first, because back() on an empty string is undefined.
    if (text.empty() || text.back() != '\n')
    {
        text += '\n';
    }
    return text;
}

} // namespace norv::fuzzing

// What the trace manager must receive from a kit, worked out independently
// of the kit from its rules: the level mapping, the destination, the hold-back
// queue with its bound of 1000, registration and replay. The kit fuzzer runs a
// model beside each kit and compares.
#ifndef NORV_TESTS_KITMODEL_H
#define NORV_TESTS_KITMODEL_H

#include "debugmgr/PelmDebugMgr.h"

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace norv::fuzzing
{

struct ModelDelivery
{
    std::string traceName;
    PelmLogLevel level;
    // As the manager sees it: up to the first zero character.
    std::string text;
    bool runLogFlag;
    // Empty: Trace; otherwise AppTrace to this file module.
    std::string fileModule;
};

// The model's Trace or AppTrace that was scripted to throw.
struct ModelDeliveryFailure
{
};

// The manager's side: its script and what it must have received.
struct ManagerModel
{
    bool initialised = false;
    std::set<std::string> knownKeys;
    bool registrationMakesKnown = true;
    std::size_t deliveriesUntilThrow = 0;

    std::vector<ModelDelivery> deliveries;
    std::vector<std::string> registrations;

    // Registers key unless known; true when it registered.
    bool RegisterIfUnknown(const std::string &key);
    void Deliver(ModelDelivery delivery);
};

class KitModel
{
public:
    KitModel(ManagerModel &manager, const std::string &module, const std::string &subModule,
             const std::string &defaultFileModule);

    // The string form of RunLog, Error, Warn and Info end here, as do the
    // printf forms and WriteLog once their text is made.
    void Dispatch(const std::string &message, char levelCode, const std::string &fileModule,
                  bool runLogFlag);

    const std::string &Key() const { return key; }

private:
    struct Held
    {
        std::string message;
        PelmLogLevel level;
        std::string fileModule;
    };

    void Deliver(const std::string &text, PelmLogLevel level, const std::string &fileModule,
                 bool runLogFlag);

    ManagerModel &manager;
    std::string traceName;
    std::string key;
    std::string defaultFileModule;
    std::vector<Held> queue;
    bool selfRegistered = false;
};

// A printf-style text as the kit must pass it on: cut to 1023 characters,
// ending at its first zero character.
std::string FormattedText(const std::string &fullText);

// The text WriteLog passes on for these arguments.
std::string WriteLogText(const std::string &message, const std::string &fileName, int line,
                         int errorCode);

} // namespace norv::fuzzing

#endif

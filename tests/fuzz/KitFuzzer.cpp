// Drives kits with arbitrary input against the recording manager and checks,
// after every step, that the manager received exactly what the kit's rules
// say: text, level, sender name, destination, flags, registrations, the
// hold-back queue and its bound, replays, and exceptions from the manager.
#include "FormatCases.h"
#include "KitModel.h"
#include "RecordingDebugMgr.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <norv/DebugKit.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace norv::fuzzing
{
namespace
{

using testing::Call;
using testing::DeliveryFailure;
using testing::ManagerCall;
using testing::RecordingDebugMgr;

// Two kits share one manager, so they can also meet under the same key.
constexpr std::size_t KitSlots = 2;
constexpr std::size_t MaxNameLength = 64;
// Longer than the 1023 characters a printf-style text may keep, so the cut is reachable with a
// single argument.
constexpr std::size_t MaxTextLength = 2048;
// Enough to fill a kit's queue from one step.
constexpr int MaxBurst = 1100;

// Aborting makes libFuzzer report a crash and save the input that led here.
[[noreturn]] void Fail(const std::string &what)
{
    std::fprintf(stderr, "kit fuzzer: %s\n", what.c_str());
    std::abort();
}

std::string Describe(const ManagerCall &call)
{
    return std::string(testing::CallName(call.call)) + " name \"" + call.traceName + "\" level " +
           std::to_string(call.level) + " text \"" + call.text + "\" (" +
           std::to_string(call.text.size()) + " chars) flag " + std::to_string(call.runLogFlag) +
           " module \"" + call.fileModule + "\"";
}

// The call kind follows from the destination: an empty file module must arrive as Trace, any other
// as AppTrace. Both must carry null ASN data and no decoding.
bool Matches(const ManagerCall &call, const ModelDelivery &expected)
{
    const Call kind = expected.fileModule.empty() ? Call::Trace : Call::AppTrace;
    return call.call == kind && call.traceName == expected.traceName &&
           call.level == expected.level && call.text == expected.text &&
           call.runLogFlag == expected.runLogFlag && call.fileModule == expected.fileModule &&
           call.asnDataNull && !call.asnDecode;
}

// Runs one fuzz input. Every change to the manager's script is made in the model as well, and
// every call goes to both a kit and its model; if one side were skipped, later comparisons would
// fail without a fault in the kit.
class Session
{
public:
    // The manager outlives the session, so settings from the previous input must go. The model
    // starts from its member defaults, and the reset manager has to agree with them.
    Session() { manager.Reset(); }

    // Members are destroyed only after this body has run, so the kits are released by hand to be
    // gone before the manager is reset.
    ~Session()
    {
        for (std::size_t slot = 0; slot < KitSlots; ++slot)
        {
            kits[slot].reset();
        }
        manager.Reset();
    }

    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Performs one action chosen by the input and then compares. When the bytes run out, the
    // provider yields lower bounds and empty strings, so a step begun near the end still
    // completes.
    void Step(FuzzedDataProvider &input)
    {
        const std::size_t slot = input.ConsumeIntegralInRange<std::size_t>(0, KitSlots - 1);
        switch (input.ConsumeIntegralInRange<int>(0, 10))
        {
        case 0:
            MakeKit(slot, input);
            break;
        // The manager's known keys stay, so a later kit with the same names finds its key already
        // there.
        case 1:
            kits[slot].reset();
            models[slot].reset();
            break;
        case 2:
            model.initialised = input.ConsumeBool();
            manager.SetInit(model.initialised);
            break;
        case 3:
            SetKnown(slot, input.ConsumeBool());
            break;
        case 4:
            model.registrationMakesKnown = input.ConsumeBool();
            manager.SetRegistrationMakesKnown(model.registrationMakesKnown);
            break;
        case 5:
            // Zero means no throw. With 2, the first delivery from now passes and the second
            // throws, after which the model's script is off again.
            model.deliveriesUntilThrow = input.ConsumeIntegralInRange<std::size_t>(0, 8);
            manager.ThrowOnDelivery(model.deliveriesUntilThrow);
            break;
        case 6:
            SendAtFixedLevel(slot, input);
            break;
        case 7:
            SendString(slot, input);
            break;
        case 8:
            SendFormatted(slot, input);
            break;
        case 9:
            SendWithLocation(slot, input);
            break;
        default:
            SendBurst(slot, input);
            break;
        }
        // Also runs after steps that send nothing, to catch deliveries or registrations that
        // should not have happened.
        Compare();
    }

private:
    void MakeKit(std::size_t slot, FuzzedDataProvider &input)
    {
        // Read into named variables one by one: as arguments of a single call their order of
        // evaluation would be unspecified, and one input could mean different names under
        // different compilers.
        const std::string module = input.ConsumeRandomLengthString(MaxNameLength);
        const std::string subModule = input.ConsumeRandomLengthString(MaxNameLength);
        const std::string fileModule = input.ConsumeRandomLengthString(MaxNameLength);
        kits[slot].reset();
        models[slot].reset();
        // The model's constructor either registers or holds a text and never delivers, so a
        // scripted throw cannot fire here and Send is not needed.
        models[slot] = std::make_unique<KitModel>(model, module, subModule, fileModule);
        kits[slot] = std::make_unique<CDebugKit>(module, subModule, fileModule);
        if (kits[slot]->GetModuleName() != module || kits[slot]->GetSubModuleName() != subModule)
        {
            Fail("names changed by the kit");
        }
    }

    // Makes the manager learn or forget the key of the kit in this slot. Kits can share a key:
    // "a_b" with "c" and "a" with "b_c" both give "a_b_c", and then both are affected.
    void SetKnown(std::size_t slot, bool known)
    {
        if (!models[slot])
        {
            return;
        }
        const std::string &key = models[slot]->Key();
        if (known)
        {
            model.knownKeys.insert(key);
        }
        else
        {
            model.knownKeys.erase(key);
        }
        manager.SetKnown(key, known);
    }

    // Runs one call on the kit and the same on its model; both must throw or
    // neither.
    template <typename KitCall, typename ModelCall>
    void Send(std::size_t slot, KitCall kitCall, ModelCall modelCall)
    {
        // The callers have already read their bytes, so an empty slot turns the step into a no-op.
        if (!kits[slot])
        {
            return;
        }
        bool modelThrew = false;
        try
        {
            // The model touches none of the real manager's state, so running it first does not
            // disturb the kit. Only the scripted failure types are caught; another exception
            // escapes and ends the run.
            modelCall(*models[slot]);
        }
        catch (const ModelDeliveryFailure &)
        {
            modelThrew = true;
        }
        bool kitThrew = false;
        try
        {
            kitCall(*kits[slot]);
        }
        catch (const DeliveryFailure &)
        {
            kitThrew = true;
        }
        // Checks only whether each side threw. How many deliveries went out before the throw is
        // left to Compare.
        if (modelThrew != kitThrew)
        {
            Fail(kitThrew ? "the kit threw unexpectedly" : "the manager's exception was lost");
        }
    }

    void SendAtFixedLevel(std::size_t slot, FuzzedDataProvider &input)
    {
        // Serves as both the method choice and the model's level code: 1 is Error, 2 is Warn and 3
        // is Info. These methods deliver with the run-log flag off, unlike RunLog and WriteLog.
        const int which = input.ConsumeIntegralInRange<int>(1, 3);
        const std::string fileModule = input.ConsumeRandomLengthString(MaxNameLength);
        const std::string message = input.ConsumeRandomLengthString(MaxTextLength);
        Send(
            slot,
            [&](CDebugKit &kit)
            {
                if (which == 1)
                {
                    kit.Error(message, fileModule);
                }
                else if (which == 2)
                {
                    kit.Warn(message, fileModule);
                }
                else
                {
                    kit.Info(message, fileModule);
                }
            },
            [&](KitModel &kit)
            { kit.Dispatch(message, static_cast<char>(which), fileModule, false); });
    }

    void SendString(std::size_t slot, FuzzedDataProvider &input)
    {
        // Takes any char value, because codes other than 1 and 2, such as 0 or -1, must all arrive
        // as the info level.
        const char levelCode = input.ConsumeIntegral<char>();
        const std::string fileModule = input.ConsumeRandomLengthString(MaxNameLength);
        const std::string message = input.ConsumeRandomLengthString(MaxTextLength);
        // The model gets the message without FormattedText, since the length limit belongs to the
        // printf forms alone.
        Send(
            slot, [&](CDebugKit &kit) { kit.RunLog(message, levelCode, fileModule); },
            [&](KitModel &kit) { kit.Dispatch(message, levelCode, fileModule, true); });
    }

    void SendFormatted(std::size_t slot, FuzzedDataProvider &input)
    {
        const FormatCase &format =
            FormatCases[input.ConsumeIntegralInRange<std::size_t>(0, FormatCaseCount - 1)];
        const char levelCode = input.ConsumeIntegral<char>();
        const bool withFileModule = input.ConsumeBool();
        // Read even when it goes unused, so the meaning of the bytes that follow does not depend
        // on withFileModule.
        const std::string fileModule = input.ConsumeRandomLengthString(MaxNameLength);
        FormatArguments arguments;
        arguments.number = input.ConsumeIntegral<int>();
        arguments.first = input.ConsumeRandomLengthString(MaxTextLength);
        arguments.second = input.ConsumeRandomLengthString(MaxTextLength);
        Send(
            slot,
            [&](CDebugKit &kit)
            { format.send(kit, withFileModule ? &fileModule : nullptr, levelCode, arguments); },
            [&](KitModel &kit)
            {
                // The form without a file module equals an empty one in the model, which then
                // falls back to the kit's default.
                kit.Dispatch(FormattedText(format.fullText(arguments)), levelCode,
                             withFileModule ? fileModule : std::string(), true);
            });
    }

    void SendWithLocation(std::size_t slot, FuzzedDataProvider &input)
    {
        // Takes any integer, listed in the enum or not. The model is not given it, so a kit whose
        // output depended on it would fail the comparison.
        const DirLogType dirLogType = static_cast<DirLogType>(input.ConsumeIntegral<int>());
        const char levelCode = input.ConsumeIntegral<char>();
        const int line = input.ConsumeIntegral<int>();
        const int errorCode = input.ConsumeIntegral<int>();
        const std::string fileModule = input.ConsumeRandomLengthString(MaxNameLength);
        const std::string fileName = input.ConsumeRandomLengthString(MaxNameLength);
        const std::string message = input.ConsumeRandomLengthString(MaxTextLength);
        Send(
            slot,
            [&](CDebugKit &kit) {
                kit.WriteLog(dirLogType, message, levelCode, fileName, line, errorCode, fileModule);
            },
            [&](KitModel &kit) {
                // The composed text is passed on whole: WriteLog's result is not cut to the printf
                // limit.
                kit.Dispatch(WriteLogText(message, fileName, line, errorCode), levelCode,
                             fileModule, true);
            });
    }

    // Reaches the queue bound within one step. From an empty queue and an uninitialised manager,
    // 1100 messages leave "burst 0" to "burst 999" held and drop the rest.
    void SendBurst(std::size_t slot, FuzzedDataProvider &input)
    {
        const int count = input.ConsumeIntegralInRange<int>(0, MaxBurst);
        for (int index = 0; index < count; ++index)
        {
            // The number makes each text unique, so a wrong survivor or a wrong order shows up in
            // the replay.
            const std::string message = "burst " + std::to_string(index);
            Send(
                slot, [&](CDebugKit &kit) { kit.Info(message, std::string()); },
                [&](KitModel &kit) { kit.Dispatch(message, 3, std::string(), false); });
        }
    }

    // Checks deliveries and registrations as two separate ordered lists. How the two interleave is
    // not compared, and neither are the manager's other calls.
    void Compare()
    {
        // Must outlive the deliveries list, which stores pointers into it.
        const std::vector<ManagerCall> calls = manager.Calls();
        std::vector<const ManagerCall *> deliveries;
        std::vector<std::string> registrations;
        for (const ManagerCall &call : calls)
        {
            if (call.call == Call::Trace || call.call == Call::AppTrace)
            {
                deliveries.push_back(&call);
            }
            else if (call.call == Call::RegSubModuleInfo)
            {
                registrations.push_back(call.key);
            }
        }
        // Equal sizes are needed before the loop below may use one index for both lists.
        if (deliveries.size() != model.deliveries.size())
        {
            Fail(std::to_string(deliveries.size()) + " deliveries instead of " +
                 std::to_string(model.deliveries.size()));
        }
        for (std::size_t index = 0; index < deliveries.size(); ++index)
        {
            if (!Matches(*deliveries[index], model.deliveries[index]))
            {
                const ModelDelivery &expected = model.deliveries[index];
                Fail("delivery " + std::to_string(index) + ": " + Describe(*deliveries[index]) +
                     "; expected name \"" + expected.traceName + "\" level " +
                     std::to_string(expected.level) + " text \"" + expected.text + "\" (" +
                     std::to_string(expected.text.size()) + " chars) flag " +
                     std::to_string(expected.runLogFlag) + " module \"" + expected.fileModule +
                     "\"");
            }
        }
        // Compares keys and their order. If the message shows equal counts, the keys themselves
        // differ.
        if (registrations != model.registrations)
        {
            Fail(std::to_string(registrations.size()) + " registrations instead of " +
                 std::to_string(model.registrations.size()));
        }
        // Both sides are emptied so the next step is judged alone. Queues, known keys and the
        // script carry over.
        manager.ClearCalls();
        model.deliveries.clear();
        model.registrations.clear();
    }

    RecordingDebugMgr &manager = RecordingDebugMgr::Get();
    // Declared before the kit models because they keep a reference to it; members are destroyed in
    // reverse order, so it outlives them.
    ManagerModel model;
    std::unique_ptr<KitModel> models[KitSlots];
    std::unique_ptr<CDebugKit> kits[KitSlots];
};

} // namespace
} // namespace norv::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    norv::fuzzing::Session session;
    // Ends because each step consumes at least one byte, the one that picks the slot.
    while (input.remaining_bytes() > 0)
    {
        session.Step(input);
    }
    return 0;
}

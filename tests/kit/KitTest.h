// Shared ground of the kit's unit tests: a fixture that gives every test a
// freshly scripted manager double, and helpers that spell out call sequences
// and put a kit into a known state.
#ifndef NORV_TESTS_KIT_KITTEST_H
#define NORV_TESTS_KIT_KITTEST_H

#include "DeliveredTexts.h"
#include "KitTestNames.h"
#include "NamedRows.h"
#include "NotInitedMessage.h"
#include "RecordingDebugMgr.h"
#include "RecordingManagerTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <norv/DebugKit.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace norv::testing
{

// The kit reaches the manager afresh for every call, so each call of a
// sequence comes right after its own Instance call.
inline std::vector<Call> ThroughInstance(std::initializer_list<Call> calls)
{
    std::vector<Call> sequence;
    for (const Call call : calls)
    {
        sequence.push_back(Call::Instance);
        sequence.push_back(call);
    }
    return sequence;
}

// "<prefix>1", "<prefix>2", ... "<prefix><count>".
inline std::vector<std::string> Numbered(const std::string &prefix, std::size_t count)
{
    std::vector<std::string> texts;
    for (std::size_t i = 1; i <= count; ++i)
    {
        texts.push_back(prefix + std::to_string(i));
    }
    return texts;
}

// The three public RunLog forms.
enum class RunLogForm
{
    String,
    Printf,
    PrintfWithFileModule
};

inline const char *FormName(RunLogForm form)
{
    switch (form)
    {
    case RunLogForm::String:
        return "String";
    case RunLogForm::Printf:
        return "Printf";
    case RunLogForm::PrintfWithFileModule:
        return "PrintfWithFileModule";
    }
    return "?";
}

inline void PrintTo(RunLogForm form, std::ostream *out)
{
    *out << FormName(form);
}

// Sends text through form. A string-form call names its file module as a
// std::string: given a literal there, overload resolution picks the printf
// form with a file module, reading the message as the file module and the
// literal as the format. The printf form without a file module can only
// take an empty one.
inline void SendThrough(CDebugKit &kit, RunLogForm form, char levelCode, const std::string &text,
                        const std::string &fileModule)
{
    switch (form)
    {
    case RunLogForm::String:
        kit.RunLog(text, levelCode, fileModule);
        return;
    case RunLogForm::Printf:
        EXPECT_TRUE(fileModule.empty()) << "this form names no file module";
        kit.RunLog(levelCode, "%s", text.c_str());
        return;
    case RunLogForm::PrintfWithFileModule:
        kit.RunLog(fileModule, levelCode, "%s", text.c_str());
        return;
    }
}

inline bool IsRegistrationStep(Call call)
{
    return call == Call::GetSubModuleInfo || call == Call::RegSubModuleInfo;
}

// The lookups and registrations among calls are as many as in expected, all
// for the key, all with the same two flag sets (two distinct objects, all bits
// clear), and every registration enabled.
inline void
ExpectRegistrationStepsShareOneClearPairOfFlagSets(const std::vector<ManagerCall> &calls,
                                                   const std::vector<Call> &expected,
                                                   const std::string &key)
{
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const ManagerCall &call) { return IsRegistrationStep(call.call); }),
              std::count_if(expected.begin(), expected.end(), IsRegistrationStep));
    const ManagerCall *first = nullptr;
    for (const ManagerCall &call : calls)
    {
        if (!IsRegistrationStep(call.call))
        {
            continue;
        }
        SCOPED_TRACE(CallName(call.call));
        first = first != nullptr ? first : &call;
        EXPECT_EQ(call.key, key);
        EXPECT_TRUE(call.flagSetsClear);
        EXPECT_NE(call.flags, call.mask);
        EXPECT_EQ(call.flags, first->flags);
        EXPECT_EQ(call.mask, first->mask);
        if (call.call == Call::RegSubModuleInfo)
        {
            EXPECT_TRUE(call.registerEnabled);
        }
    }
}

class KitTest : public RecordingManagerTest
{
protected:
    // Lets the next dispatch of a kit named ModuleName/SubModuleName deliver,
    // and forgets the calls made so far.
    static void OpenManager()
    {
        Manager().SetInit(true);
        Manager().SetKnown(SubModuleKey, true);
        Manager().ClearCalls();
    }
};

template <typename Param>
using KitTestWithParam = WithParam<KitTest, Param>;

} // namespace norv::testing

#endif

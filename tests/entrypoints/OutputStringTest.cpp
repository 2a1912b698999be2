// The private line composer: "<leading text> <module> <sub-module> : <message>".
#include "EntryPointTest.h"
#include "KitPrivateAccess.h"

#include <gmock/gmock.h>

#include <string>

namespace norv::testing
{
namespace
{

using ::testing::IsEmpty;

// Runs the private composer over a table of names, messages and leading texts and compares each
// result with a line written out by hand. Every row goes through four parameterised tests: an
// empty output, an output that already holds text, and two in which the output is the same object
// as one of the inputs. A last test without a table lets one string play all three parts.
struct OutputStringCase
{
    const char *name;
    std::string module;
    std::string subModule;
    std::string message;
    std::string leadingText;
    std::string expected;
};

// BlanksAndSeparatorsKept shows that nothing is trimmed: a blank, the joining blank, " M_", a
// blank, "S ", " : " and the message " : " give "   M_ S  :  : ".
const OutputStringCase OutputStringCases[] = {
    // Three blanks, a colon and a blank, and nothing else.
    {"AllEmpty", "", "", "", "", std::string{' ', ' ', ' ', ':', ' '}},
    {"Typical", "Mod", "Sub", "the message", "LEAD", "LEAD Mod Sub : the message"},
    {"EmptyLeadingText", "Mod", "Sub", "text", "", " Mod Sub : text"},
    {"EmptyMessage", "Mod", "Sub", "", "LEAD", "LEAD Mod Sub : "},
    {"EmptyNames", "", "", "text", "LEAD", "LEAD   : text"},
    // No line end is added, and the message's own stays.
    {"MessageLineFeedKept", "Mod", "Sub", "text\n", "LEAD", "LEAD Mod Sub : text\n"},
    {"BlanksAndSeparatorsKept", " M_", "S ", " : ", " ", "   M_ S  :  : "},
};

using OutputString = EntryPointTestWithParam<OutputStringCase>;

TEST_P(OutputString, ComposesTheLineWithoutCallingTheManager)
{
    const OutputStringCase &row = GetParam();
    const CDebugKit kit(row.module, row.subModule, "");
    // Building the kit may record calls of its own; without this the check for no calls would
    // count them too.
    Manager().ClearCalls();
    std::string output;

    GetOutputString(kit, row.message, row.leadingText, output);

    EXPECT_EQ(output, row.expected);
    EXPECT_EQ(output.size(), row.expected.size());
    EXPECT_THAT(Manager().Calls(), IsEmpty());
}

TEST_P(OutputString, ReplacesWhatTheOutputHeld)
{
    const OutputStringCase &row = GetParam();
    const CDebugKit kit(row.module, row.subModule, "");
    std::string output = "earlier content that must go";

    GetOutputString(kit, row.message, row.leadingText, output);

    EXPECT_EQ(output, row.expected);
}

// A composer that wrote to the output before reading the message would lose the message here.
TEST_P(OutputString, OutputThatIsTheMessageStillGetsTheWholeLine)
{
    const OutputStringCase &row = GetParam();
    const CDebugKit kit(row.module, row.subModule, "");
    std::string messageAndOutput = row.message;

    GetOutputString(kit, messageAndOutput, row.leadingText, messageAndOutput);

    EXPECT_EQ(messageAndOutput, row.expected);
}

// Assigning the leading text first and then appending would pass here but fail when the output is
// the message, so both tests are needed.
TEST_P(OutputString, OutputThatIsTheLeadingTextStillGetsTheWholeLine)
{
    const OutputStringCase &row = GetParam();
    const CDebugKit kit(row.module, row.subModule, "");
    std::string leadingAndOutput = row.leadingText;

    GetOutputString(kit, row.message, leadingAndOutput, leadingAndOutput);

    EXPECT_EQ(leadingAndOutput, row.expected);
}

INSTANTIATE_TEST_SUITE_P(EntryPoints, OutputString, ::testing::ValuesIn(OutputStringCases),
                         RowName());

using OutputStringAliasing = EntryPointTest;

// Appending in place would give "x Mod Sub : x Mod Sub : ", because the message would have grown
// by then.
TEST_F(OutputStringAliasing, OneStringAsMessageLeadingTextAndOutput)
{
    const CDebugKit kit(ModuleName, SubModuleName, "");
    std::string all = "x";

    GetOutputString(kit, all, all, all);

    EXPECT_EQ(all, "x Mod Sub : x");
}

} // namespace
} // namespace norv::testing

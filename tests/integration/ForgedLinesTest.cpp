// Whatever a kit is handed, its traces make no line in the trace manager's files
// that another sender seems to have written: names, printf arguments and
// WriteLog's file name included.
#include "NamedRows.h"
#include "TraceManagerTest.h"

#include <norv/DebugKit.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace norv::testing
{
namespace
{

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::HasSubstr;
using ::testing::Not;

// What a line of another sender looks like, after the time stamp.
const char Forged[] = "\n2026-01-01 00:00:00.000 [error] [Other Sender] forged\x1b[2K";

struct ForgingCase
{
    const char *name;
    std::string module;
    // Sends one message through kit that carries Forged.
    std::function<void(CDebugKit &kit)> send;
    // The text the line holds, read back with its continuation lines.
    std::string text;
};

const ForgingCase ForgingCases[] = {
    {"InTheMessage", "Mod", [](CDebugKit &kit) { kit.Error(std::string("text") + Forged, ""); },
     std::string("text") + Forged},
    {"InAPrintfArgument", "Mod", [](CDebugKit &kit) { kit.RunLog(1, "value %s", Forged); },
     std::string("value ") + Forged},
    {"InWriteLogsFileName", "Mod",
     [](CDebugKit &kit)
     { kit.WriteLog(DirLogDefault, "text", 1, std::string("file") + Forged, 7, 0, ""); },
     std::string("text FileName: file") + Forged + " FileLine: 7"},
    {"InTheModuleName", std::string("Mod") + Forged, [](CDebugKit &kit) { kit.Error("text", ""); },
     "text"},
};

using ForgedLinesTest = WithParam<TraceManagerTest, ForgingCase>;

TEST_P(ForgedLinesTest, EveryPhysicalLineIsTheKitsOrContinuesIt)
{
    ASSERT_TRUE(StartManager());
    CDebugKit kit(GetParam().module, "Sub", "");
    GetParam().send(kit);
    ShutdownDebugMgr();

    const std::vector<std::string> physical = ReadLines(DefaultFile());
    for (const std::string &line : physical)
    {
        // The raw escape byte never reaches the file.
        EXPECT_THAT(line, Not(HasSubstr("\x1b")));
    }
    // Every physical line is part of one trace of the kit's (ReadTraceLines
    // fails on any other).
    const std::vector<TraceLine> lines = ReadTraceLines(DefaultFile());
    EXPECT_THAT(lines, Each(Field(&TraceLine::sender, Not(HasSubstr("Other")))));
    if (GetParam().module == "Mod")
    {
        std::string expected = GetParam().text;
        // Written as \\x1b, then read back as it stands.
        expected.replace(expected.find('\x1b'), 1, "\\x1b");
        EXPECT_THAT(lines, ElementsAre(HasText(expected)));
    }
    else
    {
        ASSERT_EQ(physical.size(), 1u);
        EXPECT_THAT(lines, ElementsAre(Field(&TraceLine::sender, HasSubstr("Mod\\x0a2026"))));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ForgedLinesTest, ::testing::ValuesIn(ForgingCases), RowName());

} // namespace
} // namespace norv::testing

// What each entry point's message becomes in the files of a running manager.
#include "KitWithManagerTest.h"
#include "RowName.h"

#include <norv/DebugKit.h>

#include <gmock/gmock.h>

#include <ostream>
#include <string>

namespace norv::testing
{
namespace
{

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct EntryPointCase
{
    const char *name;
    void (*send)(CDebugKit &kit, const std::string &fileModule);
    const char *level;
    const char *text;
};

void PrintTo(const EntryPointCase &row, std::ostream *out)
{
    *out << row.name;
}

const EntryPointCase EntryPointCases[] = {
    {"Error", [](CDebugKit &kit, const std::string &fileModule) { kit.Error("text", fileModule); },
     "error", "text"},
    {"Warn", [](CDebugKit &kit, const std::string &fileModule) { kit.Warn("text", fileModule); },
     "warning", "text"},
    {"Info", [](CDebugKit &kit, const std::string &fileModule) { kit.Info("text", fileModule); },
     "info", "text"},
    {"RunLogFormat",
     [](CDebugKit &kit, const std::string &fileModule)
     { kit.RunLog(fileModule, 1, "text %d", 42); },
     "error", "text 42"},
    {"RunLogString",
     [](CDebugKit &kit, const std::string &fileModule) { kit.RunLog("text", 2, fileModule); },
     "warning", "text"},
    // The manager writes the line end WriteLog adds as the end of the line.
    {"WriteLog",
     [](CDebugKit &kit, const std::string &fileModule)
     { kit.WriteLog(DirLogDefault, "text", 1, "orders.cpp", 120, -3, fileModule); },
     "error", "text FileName: orders.cpp FileLine: 120 ErrCode: -3"},
    {"WriteLogDigitLevelIsInformation",
     [](CDebugKit &kit, const std::string &fileModule)
     { kit.WriteLog(DirLogDefault, "text", '1', "", 0, 0, fileModule); },
     "info", "text"},
};

using EntryPointLines = ::testing::WithParamInterface<EntryPointCase>;

class EntryPointLine : public KitWithManagerTest, public EntryPointLines
{
};

TEST_P(EntryPointLine, NamedFileModuleGetsTheLineAtItsLevel)
{
    ASSERT_TRUE(StartManager());
    CDebugKit kit("Orders", "Lines", "KitDefault");

    GetParam().send(kit, "Named");
    pelmbaseutil::ShutdownDebugMgr();

    EXPECT_THAT(FileModuleLines("Named"),
                ElementsAre(TraceLine{GetParam().level, "Orders Lines", GetParam().text}));
    EXPECT_FALSE(std::filesystem::exists(FileModuleFile("KitDefault")));
    EXPECT_THAT(DefaultDestinationLines(), IsEmpty());
}

TEST_P(EntryPointLine, NoFileModuleGoesToTheKitDefault)
{
    ASSERT_TRUE(StartManager());
    CDebugKit kit("Orders", "Lines", "KitDefault");

    GetParam().send(kit, "");
    pelmbaseutil::ShutdownDebugMgr();

    EXPECT_THAT(FileModuleLines("KitDefault"),
                ElementsAre(TraceLine{GetParam().level, "Orders Lines", GetParam().text}));
    EXPECT_THAT(DefaultDestinationLines(), IsEmpty());
}

TEST_P(EntryPointLine, NoFileModuleAndNoKitDefaultGoesToTheDefaultDestination)
{
    ASSERT_TRUE(StartManager());
    CDebugKit kit("Orders", "Lines", "");

    GetParam().send(kit, "");
    pelmbaseutil::ShutdownDebugMgr();

    EXPECT_THAT(DefaultDestinationLines(),
                ElementsAre(TraceLine{GetParam().level, "Orders Lines", GetParam().text}));
}

INSTANTIATE_TEST_SUITE_P(Integration, EntryPointLine, ::testing::ValuesIn(EntryPointCases),
                         RowName());

} // namespace
} // namespace norv::testing

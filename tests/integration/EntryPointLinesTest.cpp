// What each entry point's message becomes in the files of a running manager,
// for each way its destination is chosen.
#include "EntryPoints.h"
#include "NamedRows.h"
#include "TraceManagerTest.h"

#include <norv/DebugKit.h>

#include <gmock/gmock.h>

#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace norv::testing
{
namespace
{

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Beside the table's rows: a digit as WriteLog's level code is no level code
// 1 but information.
const EntryPoint WriteLogDigitLevel = {
    "WriteLogDigitLevelIsInformation",
    [](CDebugKit &kit, const std::string &text, const std::string &fileModule)
    { kit.WriteLog(DirLogDefault, text, '1', std::string(), 0, 0, fileModule); },
    PELM_LOG_INFO,
    true,
    true,
    "\n"};

// The kit's default file module, the message's, and the file module whose
// file gets the line (empty: the default destination).
struct LineDestination
{
    const char *name;
    std::string kitDefault;
    std::string fileModule;
    std::string written;
};

const LineDestination LineDestinations[] = {
    {"NamedFileModule", "KitDefault", "Named", "Named"},
    {"NoFileModuleGoesToTheKitDefault", "KitDefault", "", "KitDefault"},
    {"NoFileModuleAndNoKitDefaultGoesToTheDefaultDestination", "", "", ""},
};

// Every entry point with every destination it can name.
std::vector<std::tuple<EntryPoint, LineDestination>> EntryPointsAndDestinations()
{
    std::vector<EntryPoint> entryPoints(std::begin(EntryPoints), std::end(EntryPoints));
    entryPoints.push_back(WriteLogDigitLevel);
    std::vector<std::tuple<EntryPoint, LineDestination>> rows;
    for (const EntryPoint &entryPoint : entryPoints)
    {
        for (const LineDestination &destination : LineDestinations)
        {
            if (entryPoint.takesFileModule || destination.fileModule.empty())
            {
                rows.emplace_back(entryPoint, destination);
            }
        }
    }
    return rows;
}

// The line the manager writes for the text "text" sent through the entry
// point.
TraceLine LineOf(const EntryPoint &entryPoint, const std::string &sender)
{
    return TraceLine{LevelName(entryPoint.level), sender,
                     WrittenText(TextReceived(entryPoint, "text"))};
}

using EntryPointLine = WithParam<TraceManagerTest, std::tuple<EntryPoint, LineDestination>>;

TEST_P(EntryPointLine, DestinationFileGetsTheLineAtItsLevelAndNoOtherFileAny)
{
    const auto &[entryPoint, destination] = GetParam();
    ASSERT_TRUE(StartManager());
    CDebugKit kit("Orders", "Lines", destination.kitDefault);

    entryPoint.send(kit, "text", destination.fileModule);
    ShutdownDebugMgr();

    const TraceLine line = LineOf(entryPoint, "Orders Lines");
    if (destination.written.empty())
    {
        EXPECT_THAT(DefaultLines(), ElementsAre(line));
        EXPECT_THAT(EntryNames(ModulesFolder()), IsEmpty());
    }
    else
    {
        EXPECT_THAT(ModuleLines(destination.written), ElementsAre(line));
        EXPECT_EQ(EntryNames(ModulesFolder()), std::set<std::string>{destination.written + ".log"});
        EXPECT_THAT(DefaultLines(), IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Integration, EntryPointLine,
                         ::testing::ValuesIn(EntryPointsAndDestinations()),
                         [](const auto &testInfo) {
                             return std::string(std::get<0>(testInfo.param).name) + "_" +
                                    std::get<1>(testInfo.param).name;
                         });

} // namespace
} // namespace norv::testing

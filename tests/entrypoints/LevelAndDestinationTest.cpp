// The level, runLogFlag and destination with which each entry point's message
// reaches the manager, and that Error, Warn and Info pass the message on as
// given.
#include "DestinationCases.h"
#include "EntryPointTest.h"
#include "EntryPoints.h"
#include "LevelCodeCases.h"

#include <gmock/gmock.h>

#include <string>
#include <tuple>
#include <vector>

namespace norv::testing
{
namespace
{

using ::testing::IsEmpty;

// The entry points that take a file module, and Error, Warn and Info, whose
// level is fixed by their name and whose flag is false.
const std::vector<EntryPoint> EntryPointsTakingFileModule =
    EntryPointsWhere([](const EntryPoint &row) { return row.takesFileModule; });
const std::vector<EntryPoint> FixedLevelEntryPoints =
    EntryPointsWhere([](const EntryPoint &row) { return !row.runLogFlag; });

using Delivery = EntryPointTestWithParam<std::tuple<EntryPoint, DestinationCase>>;

TEST_P(Delivery, CarriesTheLevelFlagSenderAndDestinationOfTheEntryPoint)
{
    const auto &[entry, destination] = GetParam();
    const auto kit = NewKit(destination.kitDefault);

    entry.send(*kit, "text", destination.fileModule);

    const auto delivery = OnlyDelivery();
    ASSERT_TRUE(delivery);
    EXPECT_EQ(delivery->call, destination.call);
    EXPECT_EQ(delivery->fileModule, destination.destination);
    EXPECT_EQ(delivery->level, entry.level);
    EXPECT_EQ(delivery->runLogFlag, entry.runLogFlag);
    EXPECT_EQ(delivery->text, TextReceived(entry, "text"));
    EXPECT_EQ(delivery->traceName, TraceName);
    EXPECT_TRUE(delivery->asnDataNull);
    EXPECT_FALSE(delivery->asnDecode);
}

INSTANTIATE_TEST_SUITE_P(EntryPoints, Delivery,
                         ::testing::Combine(::testing::ValuesIn(EntryPointsTakingFileModule),
                                            ::testing::ValuesIn(DestinationCases)),
                         [](const auto &testInfo) {
                             return std::string(std::get<0>(testInfo.param).name) + "_" +
                                    std::get<1>(testInfo.param).name;
                         });

// Messages that Error, Warn and Info pass on untouched: no line end is added
// and none is taken away.
const std::string UntouchedMessages[] = {
    "",         "text", "ends in a line feed\n", "ends in a carriage return\r",
    "one\ntwo", "\n",   "  blanks around  ",
};

using FixedLevelMessage = EntryPointTestWithParam<EntryPoint>;

TEST_P(FixedLevelMessage, ReachesTheManagerExactlyAsGiven)
{
    for (const std::string &message : UntouchedMessages)
    {
        SCOPED_TRACE(::testing::PrintToString(message));
        const auto kit = NewKit();

        GetParam().send(*kit, message, "Named");

        const auto delivery = OnlyDelivery();
        ASSERT_TRUE(delivery);
        EXPECT_EQ(delivery->text, message);
        EXPECT_EQ(delivery->level, GetParam().level);
        EXPECT_FALSE(delivery->runLogFlag);
        EXPECT_EQ(delivery->fileModule, "Named");
    }
}

// Error, Warn and Info are the string RunLog at their level, with runLogFlag
// false instead of true.
TEST_P(FixedLevelMessage, DiffersFromTheStringRunLogAtItsLevelOnlyInRunLogFlag)
{
    const auto kit = NewKit("KitDefault");
    GetParam().send(*kit, "same text", "");
    const auto fixedLevel = OnlyDelivery();
    ASSERT_TRUE(fixedLevel);

    Manager().ClearCalls();
    // A std::string file module: with a literal the printf-style form would
    // be chosen, taking "same text" as its file module.
    kit->RunLog("same text", static_cast<char>(GetParam().level), std::string());
    const auto runLog = OnlyDelivery();
    ASSERT_TRUE(runLog);

    EXPECT_EQ(fixedLevel->call, runLog->call);
    EXPECT_EQ(fixedLevel->text, runLog->text);
    EXPECT_EQ(fixedLevel->level, runLog->level);
    EXPECT_EQ(fixedLevel->fileModule, runLog->fileModule);
    EXPECT_EQ(fixedLevel->traceName, runLog->traceName);
    EXPECT_FALSE(fixedLevel->runLogFlag);
    EXPECT_TRUE(runLog->runLogFlag);
}

INSTANTIATE_TEST_SUITE_P(EntryPoints, FixedLevelMessage, ::testing::ValuesIn(FixedLevelEntryPoints),
                         RowName());

// WriteLog passes its caller's level code on and maps it as RunLog does.
using WriteLogLevel = EntryPointTestWithParam<LevelCodeCase>;

TEST_P(WriteLogLevel, ReachesTheManagerAtTheMappedLevelWithTheSameText)
{
    const auto kit = NewKit();

    kit->WriteLog(DirLogDefault, "text", GetParam().code, "a.cpp", 7, 3, "Named");

    const auto delivery = OnlyDelivery();
    ASSERT_TRUE(delivery);
    EXPECT_EQ(delivery->level, GetParam().level);
    EXPECT_EQ(delivery->text, "text FileName: a.cpp FileLine: 7 ErrCode: 3\n");
    EXPECT_TRUE(delivery->runLogFlag);
    EXPECT_EQ(delivery->fileModule, "Named");
}

INSTANTIATE_TEST_SUITE_P(EntryPoints, WriteLogLevel, ::testing::ValuesIn(LevelCodeCases),
                         RowName());

// While the manager is not initialised the entry points' messages are held
// back like any other, and reach it later as they were sent.
using EntryPointHoldBack = EntryPointTest;

TEST_F(EntryPointHoldBack, NotInitialisedManagerReceivesNoDeliveryUntilItIs)
{
    const auto kit = NewKit();
    Manager().SetInit(false);

    kit->Error("error", "");
    kit->Warn("warning", "Named");
    kit->Info("information", "");
    kit->WriteLog(DirLogDefault, "located", 3, "a.cpp", 1, 0, "");
    EXPECT_THAT(Manager().Deliveries(), IsEmpty());

    Manager().SetInit(true);
    kit->Info("", "");

    const std::vector<ManagerCall> deliveries = Manager().Deliveries();
    ASSERT_EQ(deliveries.size(), 5U);
    EXPECT_EQ(deliveries[0].text, "error");
    EXPECT_EQ(deliveries[0].level, PELM_LOG_ERROR);
    EXPECT_EQ(deliveries[1].text, "warning");
    EXPECT_EQ(deliveries[1].fileModule, "Named");
    EXPECT_EQ(deliveries[2].text, "information");
    EXPECT_EQ(deliveries[3].text, "located FileName: a.cpp FileLine: 1\n");
    EXPECT_EQ(deliveries[4].text, "");
}

} // namespace
} // namespace norv::testing

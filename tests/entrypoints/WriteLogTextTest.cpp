// The text WriteLog hands on: the message, the source location when a file
// name is given, and the line end.
#include "EntryPointTest.h"

#include <climits>
#include <string>

namespace norv::testing
{
namespace
{

// Sends rows of message, file name, line and error code through WriteLog and checks the one
// delivery that the manager double records for each. The same table serves two tests: one checks
// the composed text with a single DirLogType, the other runs the whole table again for several
// DirLogType values to show that the value has no effect. Each row gets its own kit from NewKit,
// which also clears the recorded calls, so that OnlyDelivery sees nothing but that row's delivery.
struct WriteLogCase
{
    const char *name;
    std::string message;
    std::string fileName;
    int line;
    // Zero means that there is no error code and leaves the ErrCode part out, whereas a line of
    // zero is still written.
    int errorCode;
    std::string expectedText;
};

// Without a file name a line feed is added only when the message does not already end in one:
// "text\n" stays as it is, while "text\r" becomes "text\r\n". With a file name, ErrCode appears
// for every value but zero, so -1 gives " ErrCode: -1" as well.
const WriteLogCase WriteLogCases[] = {
    // Without a file name only the line end may be added.
    {"EmptyMessageNoFileName", "", "", 0, 0, "\n"},
    {"PlainMessageNoFileName", "text", "", 0, 0, "text\n"},
    {"EndsInLineFeedNoFileName", "text\n", "", 0, 0, "text\n"},
    {"EndsInCarriageReturnNoFileName", "text\r", "", 0, 0, "text\r\n"},
    {"LineFeedInTheMiddleNoFileName", "one\ntwo", "", 0, 0, "one\ntwo\n"},
    {"OnlyALineFeedNoFileName", "\n", "", 0, 0, "\n"},
    {"NumbersDroppedNoFileName", "text", "", 12, 34, "text\n"},
    {"NegativeNumbersDroppedNoFileName", "text", "", -5, -6, "text\n"},
    {"ExtremeNumbersDroppedNoFileName", "text", "", INT_MIN, INT_MAX, "text\n"},
    {"ExtremeNumbersDroppedEmptyMessage", "", "", INT_MAX, INT_MIN, "\n"},

    // With a file name the location always comes, then a line end.
    {"FileNameErrorCodeZero", "text", "a.cpp", 12, 0, "text FileName: a.cpp FileLine: 12\n"},
    {"FileNameErrorCode", "text", "a.cpp", 12, 5, "text FileName: a.cpp FileLine: 12 ErrCode: 5\n"},
    {"LineZero", "text", "a.cpp", 0, 0, "text FileName: a.cpp FileLine: 0\n"},
    {"LineZeroWithErrorCode", "text", "a.cpp", 0, 7,
     "text FileName: a.cpp FileLine: 0 ErrCode: 7\n"},
    {"NegativeLine", "text", "a.cpp", -42, 0, "text FileName: a.cpp FileLine: -42\n"},
    {"LineIntMin", "text", "a.cpp", INT_MIN, 0, "text FileName: a.cpp FileLine: -2147483648\n"},
    {"LineIntMax", "text", "a.cpp", INT_MAX, 0, "text FileName: a.cpp FileLine: 2147483647\n"},
    {"NegativeErrorCode", "text", "a.cpp", 1, -1, "text FileName: a.cpp FileLine: 1 ErrCode: -1\n"},
    {"ErrorCodeIntMin", "text", "a.cpp", 1, INT_MIN,
     "text FileName: a.cpp FileLine: 1 ErrCode: -2147483648\n"},
    {"ErrorCodeIntMax", "text", "a.cpp", 1, INT_MAX,
     "text FileName: a.cpp FileLine: 1 ErrCode: 2147483647\n"},
    {"BothIntMin", "text", "a.cpp", INT_MIN, INT_MIN,
     "text FileName: a.cpp FileLine: -2147483648 ErrCode: -2147483648\n"},
    {"EmptyMessageWithFileName", "", "a.cpp", 3, 0, " FileName: a.cpp FileLine: 3\n"},
    // The location follows the message's own line feed; a second one ends it.
    {"EndsInLineFeedWithFileName", "text\n", "a.cpp", 3, 0, "text\n FileName: a.cpp FileLine: 3\n"},
    {"EndsInCarriageReturnWithFileName", "text\r", "a.cpp", 3, 9,
     "text\r FileName: a.cpp FileLine: 3 ErrCode: 9\n"},
    {"LineFeedInTheMiddleWithFileName", "one\ntwo", "a.cpp", 3, 0,
     "one\ntwo FileName: a.cpp FileLine: 3\n"},
    // The file name is taken as it is, whatever it holds.
    {"FileNameWithPathAndBlanks", "text", "src/my file.cpp", 8, 0,
     "text FileName: src/my file.cpp FileLine: 8\n"},
    {"FileNameEndingInLineFeed", "text", "a.cpp\n", 8, 0, "text FileName: a.cpp\n FileLine: 8\n"},
};

using WriteLogText = EntryPointTestWithParam<WriteLogCase>;

// The true runLogFlag is what tells this path from Error, Warn and Info, which deliver with false.
// Level code 2 must arrive as PELM_LOG_WARNING.
TEST_P(WriteLogText, HandsOnTheComposedTextThroughTheRunLogPath)
{
    const WriteLogCase &row = GetParam();
    const auto kit = NewKit();

    kit->WriteLog(DirLogDefault, row.message, 2, row.fileName, row.line, row.errorCode, "");

    const auto delivery = OnlyDelivery();
    // OnlyDelivery returns an empty optional unless there was exactly one delivery, so the test
    // has to stop here before it dereferences it.
    ASSERT_TRUE(delivery);
    EXPECT_EQ(delivery->text, row.expectedText);
    EXPECT_EQ(delivery->level, PELM_LOG_WARNING);
    EXPECT_TRUE(delivery->runLogFlag);
    EXPECT_EQ(delivery->traceName, TraceName);
}

INSTANTIATE_TEST_SUITE_P(EntryPoints, WriteLogText, ::testing::ValuesIn(WriteLogCases), RowName());

// DirLogType values, the enumerators and ones that match none of them.
struct DirLogTypeCase
{
    const char *name;
    DirLogType value;
};

// DirLogFileModule belongs here as well: even that enumerator must not move the message away from
// the kit's default file module.
const DirLogTypeCase DirLogTypeCases[] = {
    {"Default", DirLogDefault},
    {"FileModule", DirLogFileModule},
    {"MinusOne", static_cast<DirLogType>(-1)},
    {"NoEnumerator", static_cast<DirLogType>(12345)},
    {"IntMin", static_cast<DirLogType>(INT_MIN)},
};

using WriteLogDirLogType = EntryPointTestWithParam<DirLogTypeCase>;

// The kit has a default file module and the call passes an empty one, so each message must go to
// "KitDefault" by AppTrace. A DirLogType that took part in choosing the destination would show up
// there.
TEST_P(WriteLogDirLogType, ChangesNeitherTextNorLevelNorDestination)
{
    for (const WriteLogCase &row : WriteLogCases)
    {
        // One test walks the whole table, so a failure has to name its row. A failed ASSERT ends
        // the test, and the rows after it are not tried for that DirLogType.
        SCOPED_TRACE(row.name);
        const auto kit = NewKit("KitDefault");

        kit->WriteLog(GetParam().value, row.message, 1, row.fileName, row.line, row.errorCode, "");

        const auto delivery = OnlyDelivery();
        ASSERT_TRUE(delivery);
        EXPECT_EQ(delivery->text, row.expectedText);
        EXPECT_EQ(delivery->level, PELM_LOG_ERROR);
        EXPECT_EQ(delivery->call, Call::AppTrace);
        EXPECT_EQ(delivery->fileModule, "KitDefault");
    }
}

INSTANTIATE_TEST_SUITE_P(EntryPoints, WriteLogDirLogType, ::testing::ValuesIn(DirLogTypeCases),
                         RowName());

} // namespace
} // namespace norv::testing

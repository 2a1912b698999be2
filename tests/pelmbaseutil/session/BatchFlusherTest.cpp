// The batch flusher writes out a batched line that no later trace follows
// once it has waited 100 ms, at its first look after that: on a clock the
// test moves (testhooks::batchFlusherClock), each of its looks counted
// (testhooks::batchFlusherLooked).
#include "NamedRows.h"
#include "TempFolder.h"
#include "TraceLines.h"
#include "WaitUntil.h"
#include "base/Clock.h"
#include "base/TestHooks.h"

#include "pelmbaseutil/DebugMgrControl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>

namespace norv::testing
{
namespace
{

using pelmbaseutil::MonotonicNanoseconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::int64_t NanosecondsPerMillisecond = 1000 * 1000;

std::atomic<int> looks{0};

void CountLook()
{
    ++looks;
}

struct AgeCase
{
    const char *name;
    // How long after the trace the flusher looks.
    std::int64_t milliseconds;
    bool written;
};

const AgeCase AgeCases[] = {
    {"AMillisecondBeforeItsAge", 99, false},
    {"AtItsAge", 100, true},
};

class BatchFlusherTest : public WithParam<::testing::Test, AgeCase>
{
protected:
    void SetUp() override { pelmbaseutil::testhooks::batchFlusherLooked = CountLook; }

    void TearDown() override
    {
        pelmbaseutil::ShutdownDebugMgr();
        pelmbaseutil::testhooks::batchFlusherLooked = nullptr;
        pelmbaseutil::testhooks::batchFlusherClock = 0;
    }

    // Moves the flusher's clock to nanoseconds and returns once it has
    // looked by it.
    static void LookAt(std::int64_t nanoseconds)
    {
        pelmbaseutil::testhooks::batchFlusherClock = nanoseconds;
        // The look under way may have read the clock before it moved.
        const int seen = looks.load();
        ASSERT_TRUE(WaitUntil(DeadlineIn(std::chrono::seconds(20)),
                              [seen] { return looks.load() >= seen + 2; }))
            << "the flusher does not look";
    }

    std::filesystem::path DefaultFile() const { return folder.Path() / "default.log"; }

    TempFolder folder;
};

TEST_P(BatchFlusherTest, AQuietBatchedLineReachesItsFileAtTheFirstLookAfterItsAge)
{
    pelmbaseutil::DebugMgrOptions options;
    options.destination = pelmbaseutil::TraceDestination::File;
    options.destinationFile = DefaultFile().string();
    options.file.folder = folder.Path().string();
    options.file.batchBytes = 64 * 1024;
    options.file.batchBuffer = pelmbaseutil::BatchBufferKind::Memory;
    ASSERT_TRUE(pelmbaseutil::InitDebugMgr(options));
    const std::int64_t before = MonotonicNanoseconds();
    EXPECT_TRUE(
        PelmDebugMgr::Instance()->Trace("Sender", PELM_LOG_INFO, "quiet", nullptr, false, false));
    const std::int64_t after = MonotonicNanoseconds();

    // The line's wait starts between before and after: counted from before,
    // it is no longer than the row's; from after, no shorter.
    const std::int64_t tracedAt = GetParam().written ? after : before;
    LookAt(tracedAt + GetParam().milliseconds * NanosecondsPerMillisecond);
    if (GetParam().written)
    {
        EXPECT_THAT(ReadTraceLines(DefaultFile()),
                    ElementsAre(TraceLine{"info", "Sender", "quiet"}));
    }
    else
    {
        EXPECT_THAT(ReadTraceLines(DefaultFile()), IsEmpty());
        pelmbaseutil::ShutdownDebugMgr();
        EXPECT_THAT(ReadTraceLines(DefaultFile()),
                    ElementsAre(TraceLine{"info", "Sender", "quiet"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Ages, BatchFlusherTest, ::testing::ValuesIn(AgeCases), RowName());

} // namespace
} // namespace norv::testing

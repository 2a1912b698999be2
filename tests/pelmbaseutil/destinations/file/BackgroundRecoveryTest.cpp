// What the recovery at start-up leaves to the background: a buffer whose lock
// another open holds is passed over at once, never waited for, and taken once
// that lock is free; a start whose time ran out leaves the rest; a shut-down
// ends the background's work without waiting for a lock.
#include "LeftBuffersTest.h"
#include "TraceLines.h"
#include "base/TestHooks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace norv::testing
{
namespace
{

using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::HasSubstr;
namespace hooks = pelmbaseutil::testhooks;

auto Text(const std::string &text)
{
    return Field(&TraceLine::text, text);
}

auto NoteOf(int pid)
{
    return Field(&TraceLine::text,
                 HasSubstr("lines below were recovered from process " + std::to_string(pid) + " "));
}

// What the hooks see, and the lock a neighbour holds.
struct Seen
{
    static inline std::thread::id starter;
    static inline std::atomic<int> heldOnStarter{0};
    static inline std::atomic<int> heldElsewhere{0};
    static inline std::atomic<int> neighbourFd{-1};
    static inline std::atomic<bool> backgroundMayGoOn{false};

    // The neighbour lets go of its lock once the background has found it
    // held: the next try takes the buffer.
    static void FoundHeldThenLetGo()
    {
        if (std::this_thread::get_id() == starter)
        {
            ++heldOnStarter;
        }
        else if (++heldElsewhere == 1)
        {
            ::close(neighbourFd.exchange(-1));
        }
    }

    static void BackgroundWaitsAtItsClaim()
    {
        while (std::this_thread::get_id() != starter && !backgroundMayGoOn.load())
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

class BackgroundRecoveryTest : public LeftBuffersTest
{
protected:
    void SetUp() override
    {
        LeftBuffersTest::SetUp();
        Seen::starter = std::this_thread::get_id();
    }

    void TearDown() override
    {
        pelmbaseutil::ShutdownDebugMgr();
        hooks::recoveryFoundHeld = nullptr;
        hooks::recoveryClaimed = nullptr;
        hooks::startRecoveryBuffers = 0;
        if (const int fd = Seen::neighbourFd.exchange(-1); fd >= 0)
        {
            ::close(fd);
        }
    }

    // Another open of buffer holds its lock, as a live process's would.
    static void HoldAsANeighbour(const std::filesystem::path &buffer)
    {
        const int fd = ::open(buffer.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        struct flock lock
        {
        };
        lock.l_type = F_WRLCK;
        ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
        Seen::neighbourFd = fd;
    }

    bool BuffersLeft(std::size_t count) const
    {
        return WaitUntil(DeadlineIn(std::chrono::seconds(30)),
                         [&] { return BufferFiles().size() == count; });
    }
};

TEST_F(BackgroundRecoveryTest, ABufferANeighbourHoldsIsPassedOverAtOnceAndTakenOnceItIsFree)
{
    const int owner = LeaveADeadOwnersBuffer({"one", "two"});
    WaitUntilNoBufferIsLocked();
    HoldAsANeighbour(BufferFiles().at(0));
    hooks::recoveryFoundHeld = &Seen::FoundHeldThenLetGo;

    ASSERT_TRUE(pelmbaseutil::InitDebugMgr(options));
    // One look at the lock by the start, which went on without waiting.
    EXPECT_EQ(Seen::heldOnStarter.load(), 1);

    ASSERT_TRUE(BuffersLeft(0));
    pelmbaseutil::ShutdownDebugMgr();
    EXPECT_THAT(ReadTraceLines(ModuleFile()), ElementsAre(NoteOf(owner), Text("one"), Text("two")));
}

TEST_F(BackgroundRecoveryTest, AStartWhoseTimeRanOutLeavesTheRestToTheBackground)
{
    const int first = LeaveADeadOwnersBuffer({"first"});
    // Out of the way of the second owner's own recovery.
    const std::filesystem::path firstBuffer = BufferFiles().at(0);
    std::filesystem::create_directory(folder.Path() / "aside");
    const std::filesystem::path aside = folder.Path() / "aside" / firstBuffer.filename();
    std::filesystem::rename(firstBuffer, aside);
    const int second = LeaveADeadOwnersBuffer({"second"});
    std::filesystem::rename(aside, firstBuffer);
    WaitUntilNoBufferIsLocked();
    hooks::startRecoveryBuffers = 1;
    hooks::recoveryClaimed = &Seen::BackgroundWaitsAtItsClaim;

    ASSERT_TRUE(pelmbaseutil::InitDebugMgr(options));
    // The start took one buffer; the background holds the other.
    EXPECT_EQ(BufferFiles().size(), 1u);
    const std::vector<TraceLine> byTheStart = ReadTraceLines(ModuleFile());
    Seen::backgroundMayGoOn = true;

    ASSERT_TRUE(BuffersLeft(0));
    pelmbaseutil::ShutdownDebugMgr();
    const bool firstByTheStart = std::to_string(first) < std::to_string(second);
    EXPECT_EQ(byTheStart.size(), 2u);
    EXPECT_THAT(ReadTraceLines(ModuleFile()),
                firstByTheStart
                    ? ElementsAre(NoteOf(first), Text("first"), NoteOf(second), Text("second"))
                    : ElementsAre(NoteOf(second), Text("second"), NoteOf(first), Text("first")));
}

TEST_F(BackgroundRecoveryTest, AShutDownEndsTheTriesOfABufferANeighbourHoldsAndLeavesItAsItWas)
{
    LeaveADeadOwnersBuffer({"one"});
    WaitUntilNoBufferIsLocked();
    const std::filesystem::path buffer = BufferFiles().at(0);
    HoldAsANeighbour(buffer);
    struct stat before
    {
    };
    ASSERT_EQ(::stat(buffer.c_str(), &before), 0);

    ASSERT_TRUE(pelmbaseutil::InitDebugMgr(options));
    pelmbaseutil::ShutdownDebugMgr();

    struct stat after
    {
    };
    ASSERT_EQ(::stat(buffer.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_TRUE(ReadTraceLines(ModuleFile()).empty());
}

} // namespace
} // namespace norv::testing

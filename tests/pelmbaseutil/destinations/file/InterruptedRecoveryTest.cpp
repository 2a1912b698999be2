// A recovery of a dead process's batch buffer that is itself killed after it
// appended the lines, before it removed the buffer: the next recovery does not
// append them again.
#include "ChildProcess.h"
#include "TempFolder.h"
#include "TraceLines.h"
#include "base/TestHooks.h"

#include "pelmbaseutil/DebugMgrControl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

namespace norv::testing
{
namespace
{

using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::HasSubstr;

auto Text(const char *text)
{
    return Field(&TraceLine::text, std::string(text));
}

// Matches only the fixed part of the note, as the process id differs from run to run.
auto Note()
{
    return Field(&TraceLine::text, HasSubstr("lines below were recovered from process"));
}

// Told apart from the 2 that a child returns when it outlives the point where it should have been
// killed.
constexpr int CannotStart = 100;

// Both children and the final start use the same options, so each one finds in the folder what the
// one before it left.
class InterruptedRecoveryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        options.destination = pelmbaseutil::TraceDestination::File;
        options.destinationFile = (folder.Path() / "default.log").string();
        options.file.folder = folder.Path().string();
        // Turns on batching with room to spare: the three short lines do not fill 4096 bytes.
        options.file.batchBytes = 4096;
    }

    std::filesystem::path ModuleFile() const { return folder.Path() / "module.log"; }

    TempFolder folder;
    pelmbaseutil::DebugMgrOptions options;
};

TEST_F(InterruptedRecoveryTest, TheLinesAreAppendedOnce)
{
    const ChildEnd owner = RunInChild(
        [this]
        {
            if (!pelmbaseutil::InitDebugMgr(options))
            {
                return CannotStart;
            }
            for (const char *text : {"one", "two", "three"})
            {
                PelmDebugMgr::Instance()->AppTrace("Sender", PELM_LOG_INFO, text, nullptr, false,
                                                   false, "module");
            }
            // SIGKILL cannot be caught, so no shut-down and no destructor runs, and the lines are
            // left to a later start.
            std::raise(SIGKILL);
            return 2;
        });
    ASSERT_EQ(owner.signal, SIGKILL) << Describe(owner);

    const ChildEnd recovery = RunInChild(
        [this]
        {
            // Set before the start, because the recovery runs inside InitDebugMgr. If the hook is
            // not reached, the child returns 2 and the signal check below fails.
            pelmbaseutil::testhooks::recoveryAppended = [] { std::raise(SIGKILL); };
            pelmbaseutil::InitDebugMgr(options);
            return 2;
        });
    ASSERT_EQ(recovery.signal, SIGKILL) << Describe(recovery);
    // Shows that the kill came after the append. Otherwise the last part would pass without
    // meeting a half-done recovery.
    ASSERT_THAT(ReadTraceLines(ModuleFile()),
                ElementsAre(Note(), Text("one"), Text("two"), Text("three")));

    // The hook was set in the child alone, so this recovery runs to its end. Appending again would
    // repeat the lines after the four already there.
    ASSERT_TRUE(pelmbaseutil::InitDebugMgr(options));
    pelmbaseutil::ShutdownDebugMgr();
    EXPECT_THAT(ReadTraceLines(ModuleFile()),
                ElementsAre(Note(), Text("one"), Text("two"), Text("three")));
}

} // namespace
} // namespace norv::testing

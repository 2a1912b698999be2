// The fixture of the tests that hold a batch recovery at one of its steps
// through the test hooks (base/TestHooks.h): a folder where a killed process
// left its mapped batch buffer for the file module "module", and the manager
// started on that folder by the test or its children.
#ifndef NORV_TESTS_LEFTBUFFERSTEST_H
#define NORV_TESTS_LEFTBUFFERSTEST_H

#include "BatchBufferFiles.h"
#include "ChildProcess.h"
#include "TempFolder.h"
#include "WaitUntil.h"
#include "base/TestHooks.h"

#include "pelmbaseutil/DebugMgrControl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace norv::testing
{

class LeftBuffersTest : public ::testing::Test
{
protected:
    static constexpr int CannotStart = 100;

    void SetUp() override
    {
        // The only buffers in the folder are the module's.
        options.destination = pelmbaseutil::TraceDestination::Discard;
        options.file.folder = folder.Path().string();
        options.file.batchBytes = 4096;
    }

    std::filesystem::path ModuleFile() const { return folder.Path() / "module.log"; }

    std::vector<std::filesystem::path> BufferFiles() const
    {
        return BatchBufferFiles(folder.Path());
    }

    // A child that starts the manager with start, traces texts to the file
    // module "module", and then ends by end. The texts stay in its batch until
    // it writes them out itself: the batch's first line never grows old
    // (testhooks::batchClock). Returns its pid; ended says how it ended.
    static int TraceInAChildThen(const pelmbaseutil::DebugMgrOptions &start,
                                 std::initializer_list<const char *> texts,
                                 const std::function<void()> &end, ChildEnd &ended)
    {
        const int child = StartInChild(
            [&]
            {
                pelmbaseutil::testhooks::batchClock.store(1);
                if (!pelmbaseutil::InitDebugMgr(start))
                {
                    return CannotStart;
                }
                for (const char *text : texts)
                {
                    PelmDebugMgr::Instance()->AppTrace("Sender", PELM_LOG_INFO, text, nullptr,
                                                       false, false, "module");
                }
                end();
                return 2;
            });
        ended = WaitForChild(child);
        return child;
    }

    // A killed process's buffer holding texts; returns its pid.
    int LeaveADeadOwnersBuffer(std::initializer_list<const char *> texts) const
    {
        ChildEnd end;
        const int owner = TraceInAChildThen(
            options, texts, [] { std::raise(SIGKILL); }, end);
        EXPECT_EQ(end.signal, SIGKILL) << Describe(end);
        return owner;
    }

    // The kernel lets go of a dead process's lock a moment after it ended.
    void WaitUntilNoBufferIsLocked() const
    {
        for (const std::filesystem::path &buffer : BufferFiles())
        {
            ASSERT_TRUE(WaitUntil(DeadlineIn(std::chrono::seconds(30)),
                                  [&] { return BatchBufferLockIsFree(buffer); }));
        }
    }

    // One recovery that runs in full: a start and a shut-down.
    void Recover() const
    {
        ASSERT_TRUE(pelmbaseutil::InitDebugMgr(options));
        pelmbaseutil::ShutdownDebugMgr();
    }

    TempFolder folder;
    pelmbaseutil::DebugMgrOptions options;
};

} // namespace norv::testing

#endif

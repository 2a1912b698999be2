// The last batch of a session that its log refused (a full file system, the
// file size limit): counted as lost and told, it stays in its mapped buffer
// over the shut-down; a start while the log still refuses it lives, keeps the
// buffer and says why; the first start once there is room appends it, once,
// after its note.
#include "ChildFindings.h"
#include "ChildProcess.h"
#include "FileSizeLimit.h"
#include "NamedRows.h"
#include "PrivateMounts.h"
#include "TraceManagerTest.h"
#include "base/TestHooks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace norv::testing
{
namespace
{

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace fs = std::filesystem;

constexpr int CannotMake = 101;

// A line that fills most of the log's first page.
const std::string LongText(4000, 'b');

struct Shortage
{
    const char *name;
    // In the child, before the manager starts in folder; false when this
    // machine cannot.
    bool (*prepare)(const fs::path &folder);
    // Once the log and its buffer exist: the log takes no more lines.
    bool (*shorten)(const fs::path &log);
    // Room again, for the log as it was before shorten.
    void (*makeRoom)(const fs::path &log, std::uintmax_t sizeBefore);
    const char *error;
};

const Shortage Shortages[] = {
    {"FullFileSystem",
     [](const fs::path &folder)
     {
         // A 64 KiB file system of the child's own, seen by no other process.
         return EnterPrivateMountNamespace() == 0 &&
                ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") == 0;
     },
     [](const fs::path &log)
     {
         // Whole lines up to the last page there is, then part of one: no
         // write finds room after it.
         const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
         const std::string padding(63, '.');
         while (::write(fd, (padding + "\n").data(), padding.size() + 1) > 0)
         {
         }
         ::close(fd);
         return true;
     },
     [](const fs::path &log, std::uintmax_t sizeBefore) { fs::resize_file(log, sizeBefore); },
     "No space left on device"},
    {"FileSizeLimit",
     // SIGXFSZ at its default: a write past the limit would end the host.
     [](const fs::path &) { return std::signal(SIGXFSZ, SIG_DFL) != SIG_ERR; },
     // Read again by the manager at a reopen.
     [](const fs::path &log)
     {
         const bool set = SetFileSizeLimit(fs::file_size(log));
         pelmbaseutil::ReopenDebugMgr();
         return set;
     },
     [](const fs::path &, std::uintmax_t) { SetFileSizeLimit(RLIM_INFINITY); }, "File too large"},
};

class RefusedLastBatchTest : public WithParam<TraceManagerTest, Shortage>
{
protected:
    DebugMgrOptions Options() const override
    {
        DebugMgrOptions options = TraceManagerTest::Options();
        options.file.batchBytes = 4096;
        return options;
    }

    ChildFindings Findings() const { return ChildFindings(Root() / "findings.txt"); }
    // The log as the child left it: a file system of its own is gone with it.
    fs::path SeenLog() const { return Root() / "module.log.seen"; }

    // In the child: one session whose last batch the log refuses, one start
    // while it still refuses it and one once there is room. 0, or why not.
    int RefuseRecoverAndRecover() const
    {
        const Shortage &row = GetParam();
        const ChildFindings findings = Findings();
        if (!row.prepare(ModulesFolder()))
        {
            return CannotMake;
        }
        // Only the shut-down writes the batch out.
        pelmbaseutil::testhooks::batchClock.store(1);
        if (!StartManager())
        {
            return 2;
        }
        AppTrace("Sender", PELM_LOG_INFO, LongText.c_str(), "module");
        FlushDebugMgr();
        const std::uintmax_t sizeBefore = fs::file_size(ModuleFile("module"));
        if (!row.shorten(ModuleFile("module")))
        {
            return CannotMake;
        }
        for (const char *text : {"one", "two", "three"})
        {
            AppTrace("Sender", PELM_LOG_INFO, text, "module");
        }
        ShutdownDebugMgr();
        findings.Note("refused", std::to_string(BufferFiles().size()));

        if (!StartManager())
        {
            return 3;
        }
        ShutdownDebugMgr();
        findings.Note("stillRefused", std::to_string(BufferFiles().size()));

        row.makeRoom(ModuleFile("module"), sizeBefore);
        if (!StartManager())
        {
            return 4;
        }
        ShutdownDebugMgr();
        findings.Note("room", std::to_string(BufferFiles().size()));
        fs::copy_file(ModuleFile("module"), SeenLog());
        return 0;
    }
};

TEST_P(RefusedLastBatchTest, StaysInItsBufferUntilAStartHasRoomForIt)
{
    const ChildEnd end = RunInChild([&] { return RefuseRecoverAndRecover(); });
    if (end.exitStatus == CannotMake)
    {
        GTEST_SKIP() << "cannot make " << GetParam().name << " here";
    }
    ASSERT_EQ(end.exitStatus, 0) << Describe(end);

    std::map<std::string, std::string> found = Findings().Read();
    EXPECT_EQ(found["refused"], "1") << "the refused batch's buffer is gone";
    EXPECT_EQ(found["stillRefused"], "1");
    EXPECT_EQ(found["room"], "0");
    std::vector<std::string> texts;
    for (const TraceLine &line : ReadTraceLines(SeenLog()))
    {
        texts.push_back(line.text);
    }
    EXPECT_THAT(texts,
                ElementsAre(LongText, StartsWith("the 3 lines below were recovered from process "),
                            "one", "two", "three"));
    const std::string error = GetParam().error;
    EXPECT_THAT(ReadLines(DefaultFile()),
                AllOf(Contains(HasSubstr("cannot write to " + ModuleFile("module").string() +
                                         ": \"" + error + "\"")),
                      Contains(HasSubstr("cannot append 3 recovered lines (" + error +
                                         "; kept in .module.log.")),
                      Contains(HasSubstr("recovered 3 lines of process "))));
}

INSTANTIATE_TEST_SUITE_P(Shortages, RefusedLastBatchTest, ::testing::ValuesIn(Shortages),
                         RowName());

} // namespace
} // namespace norv::testing

// A neighbour that truncates or removes a live mapped batch buffer while its
// owner traces (logrotate's copytruncate over the folder does the first):
// the owner lives, and after its shut-down and one recovery every trace is in
// the log once, or counted as lost and told. A SIGBUS that is no fault in a
// batch buffer ends the process, or reaches the host's handler, as it would
// without the manager.
#include "ChildFindings.h"
#include "ChildProcess.h"
#include "NamedRows.h"
#include "SharedBlock.h"
#include "TraceManagerTest.h"
#include "WaitUntil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace norv::testing
{
namespace
{

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr int Traces = 20000;
// The owner says it is tracing from this trace on, and waits before this one
// until the neighbour is done, so that the cut lands while it traces.
constexpr int TracingFrom = 5000;
constexpr int CutBefore = 15000;
// A buffer file starts with a header of this many bytes, then the lines.
constexpr off_t HeaderBytes = 64;
// Not 1, which a sanitizer's report gives.
constexpr int CannotStart = 100;

std::string Text(int i)
{
    return "trace " + std::to_string(i);
}

struct Owner
{
    std::atomic<int> tracing{0};
    std::atomic<int> cut{0};
    std::atomic<bool> returnedTrue[Traces];
};

class CutBatchBufferTest : public TraceManagerTest
{
protected:
    DebugMgrOptions Options() const override
    {
        DebugMgrOptions options = TraceManagerTest::Options();
        options.file.batchBytes = 64 * 1024;
        return options;
    }

    std::filesystem::path BufferOf(int owner) const
    {
        return ModulesFolder() / (".module.log." + std::to_string(owner) + ".batch");
    }

    // The number of each trace in the module's file, in the order found.
    std::vector<int> TracesInLog() const
    {
        std::vector<int> found;
        for (const TraceLine &line : ReadTraceLines(ModuleFile("module")))
        {
            int i = -1;
            if (line.sender == "Sender" && std::sscanf(line.text.c_str(), "trace %d", &i) == 1)
            {
                found.push_back(i);
            }
        }
        return found;
    }

    // The lines the loss notes in the module's file say were lost.
    std::uint64_t LinesToldLost() const
    {
        const std::regex note("([0-9]+) lines to module\\.log were lost since .* \\(batch buffer "
                              "truncated by another process\\)");
        std::uint64_t told = 0;
        for (const TraceLine &line : ReadTraceLines(ModuleFile("module")))
        {
            std::smatch count;
            if (line.sender == "pelmbaseutil" && std::regex_match(line.text, count, note))
            {
                told += std::stoull(count[1].str());
            }
        }
        return told;
    }

    ChildFindings Findings() const { return ChildFindings(Root() / "findings.txt"); }

    // Traces the lines as the owner, and notes the module file's counts
    // after the shut-down.
    int TraceAsOwner(const DebugMgrOptions &options, Owner &owner) const
    {
        if (!StartManager(options))
        {
            return CannotStart;
        }
        for (int i = 0; i < Traces; ++i)
        {
            if (i == TracingFrom)
            {
                owner.tracing.store(1);
            }
            if (i == CutBefore &&
                !WaitUntil(DeadlineIn(std::chrono::seconds(60)), [&] { return owner.cut.load(); }))
            {
                return 3;
            }
            owner.returnedTrue[i] = AppTrace("Sender", PELM_LOG_INFO, Text(i).c_str(), "module");
        }
        ShutdownDebugMgr();
        for (const pelmbaseutil::DestinationStats &stats :
             pelmbaseutil::GetDebugMgrStats().destinations)
        {
            if (stats.destination == ModuleFile("module").string())
            {
                Findings().Note("written", std::to_string(stats.linesWritten));
                Findings().Note("lost", std::to_string(stats.linesLost));
            }
        }
        return 0;
    }
};

struct Cut
{
    const char *name;
    // What the neighbour does to the buffer file at path.
    void (*cut)(const std::filesystem::path &path);
    // Lines can be lost: the lines of the batch that the file no longer holds.
    bool truncates;
    bool crashReport;
};

void TruncateTo(const std::filesystem::path &path, off_t size)
{
    ASSERT_EQ(::truncate(path.c_str(), size), 0) << path;
}

void ToZero(const std::filesystem::path &path)
{
    TruncateTo(path, 0);
}

void ToTheHeader(const std::filesystem::path &path)
{
    TruncateTo(path, HeaderBytes);
}

void ToHalf(const std::filesystem::path &path)
{
    TruncateTo(path, static_cast<off_t>(std::filesystem::file_size(path) / 2));
}

void Remove(const std::filesystem::path &path)
{
    ASSERT_TRUE(std::filesystem::remove(path)) << path;
}

const Cut Cuts[] = {
    {"TruncatedToZero", ToZero, true, false},
    {"TruncatedToTheHeader", ToTheHeader, true, false},
    {"TruncatedToHalf", ToHalf, true, false},
    {"Removed", Remove, false, false},
    {"TruncatedToZeroUnderTheCrashReport", ToZero, true, true},
    {"TruncatedToHalfUnderTheCrashReport", ToHalf, true, true},
    {"RemovedUnderTheCrashReport", Remove, false, true},
};

using BufferCutTest = WithParam<CutBatchBufferTest, Cut>;

TEST_P(BufferCutTest, TheOwnerLivesAndEveryTraceIsInTheLogOnceOrCountedAndTold)
{
    const Cut &row = GetParam();
    DebugMgrOptions options = Options();
    options.crashReport = row.crashReport;
    SharedBlock<Owner> owner;
    const int pid = StartInChild([&] { return TraceAsOwner(options, *owner); });
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(
        WaitUntil(DeadlineIn(std::chrono::seconds(60)), [&] { return owner->tracing.load(); }));
    row.cut(BufferOf(pid));
    owner->cut.store(1);
    const ChildEnd end = WaitForChild(pid);
    ASSERT_EQ(end.exitStatus, 0) << Describe(end);

    // The recovery finds nothing of the owner's: it made no buffer it left.
    ASSERT_TRUE(StartManager());
    ShutdownDebugMgr();
    std::map<std::string, std::string> found = Findings().Read();
    const std::uint64_t lost = std::stoull(found["lost"]);
    const std::vector<int> inLog = TracesInLog();
    std::vector<int> times(Traces, 0);
    int previous = -1;
    for (const int i : inLog)
    {
        ASSERT_TRUE(i >= 0 && i < Traces) << i;
        EXPECT_GT(i, previous) << "out of order or twice";
        previous = i;
        ++times[static_cast<std::size_t>(i)];
    }
    std::uint64_t missingThatReturnedTrue = 0;
    for (int i = 0; i < Traces; ++i)
    {
        if (times[static_cast<std::size_t>(i)] == 0 && owner->returnedTrue[i])
        {
            ++missingThatReturnedTrue;
        }
    }
    EXPECT_EQ(inLog.size() + lost, static_cast<std::uint64_t>(Traces));
    EXPECT_LE(missingThatReturnedTrue, lost);
    EXPECT_EQ(found["written"], std::to_string(inLog.size()));
    EXPECT_EQ(LinesToldLost(), lost);
    const std::vector<std::string> defaultLines = ReadLines(DefaultFile());
    if (row.truncates)
    {
        EXPECT_THAT(defaultLines,
                    Contains(HasSubstr("another process truncated the batch buffer of file "
                                       "module \"module\" (" +
                                       ModuleFile("module").string() + "): "))
                        .Times(1));
    }
    else
    {
        EXPECT_EQ(lost, 0u);
    }
    EXPECT_THAT(defaultLines, Not(Contains(HasSubstr("crashed by"))));
    EXPECT_THAT(defaultLines, Not(Contains(HasSubstr("refused the batch buffer"))));
    EXPECT_THAT(BufferFiles(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cuts, BufferCutTest, ::testing::ValuesIn(Cuts), RowName());

// A removed buffer is made again at the next check of the file's name (once
// a second), so that what is traced after that outlives a kill.
TEST_F(CutBatchBufferTest, ARemovedBufferIsMadeAgainAndItsLinesOutliveAKill)
{
    SharedBlock<Owner> owner;
    const DebugMgrOptions options = Options();
    const int pid = StartInChild(
        [&]
        {
            if (!StartManager(options))
            {
                return CannotStart;
            }
            AppTrace("Sender", PELM_LOG_INFO, "before", "module");
            owner->tracing.store(1);
            if (!WaitUntil(DeadlineIn(std::chrono::seconds(60)), [&] { return owner->cut.load(); }))
            {
                return 3;
            }
            const std::filesystem::path buffer = BufferOf(::getpid());
            int i = 0;
            if (!WaitUntil(DeadlineIn(std::chrono::seconds(60)),
                           [&]
                           {
                               AppTrace("Sender", PELM_LOG_INFO, Text(i++).c_str(), "module");
                               return std::filesystem::exists(buffer);
                           }))
            {
                return 4;
            }
            for (const char *text : {"after 1", "after 2", "after 3"})
            {
                AppTrace("Sender", PELM_LOG_INFO, text, "module");
            }
            std::raise(SIGKILL);
            return 5;
        });
    ASSERT_TRUE(
        WaitUntil(DeadlineIn(std::chrono::seconds(60)), [&] { return owner->tracing.load(); }));
    Remove(BufferOf(pid));
    owner->cut.store(1);
    const ChildEnd end = WaitForChild(pid);
    ASSERT_EQ(end.signal, SIGKILL) << Describe(end);

    ASSERT_TRUE(StartManager());
    ShutdownDebugMgr();
    std::vector<std::string> texts;
    for (const TraceLine &line : ReadTraceLines(ModuleFile("module")))
    {
        if (line.sender == "Sender")
        {
            texts.push_back(line.text);
        }
    }
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts.front(), "before");
    EXPECT_THAT(std::vector<std::string>(texts.end() - 3, texts.end()),
                ::testing::ElementsAre("after 1", "after 2", "after 3"));
    for (std::size_t i = 1; i + 3 < texts.size(); ++i)
    {
        EXPECT_EQ(texts[i], Text(static_cast<int>(i - 1)));
    }
    EXPECT_THAT(BufferFiles(), IsEmpty());
}

// What a host's SIGBUS handler saw, and where the host's page was.
struct Seen
{
    std::atomic<int> calls{0};
    std::atomic<std::uintptr_t> address{0};
    std::atomic<int> code{0};
    std::atomic<std::uintptr_t> page{0};
};

Seen *seen = nullptr;

void HostHandler(int, siginfo_t *info, void *)
{
    seen->calls.fetch_add(1);
    seen->address.store(reinterpret_cast<std::uintptr_t>(info->si_addr));
    seen->code.store(info->si_code);
    ::_exit(42);
}

// A page of a file of the test's own that the file no longer reaches: a
// real SIGBUS on its first access, at a known address.
volatile char *PageBeyondItsFile(const std::filesystem::path &path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(page)) != 0)
    {
        return nullptr;
    }
    void *const mapped = ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED || ::truncate(path.c_str(), 0) != 0)
    {
        return nullptr;
    }
    return static_cast<volatile char *>(mapped);
}

struct ForeignBusError
{
    const char *name;
    // The host's SIGBUS disposition before anything else: its handler,
    // SIG_IGN or the default action.
    void (*dispose)();
    // A fault in a page of the host's own, or a SIGBUS sent by kill.
    bool fault;
    bool crashReport;
};

void InstallHostHandler()
{
    struct sigaction handler = {};
    handler.sa_sigaction = HostHandler;
    handler.sa_flags = SA_SIGINFO;
    sigaction(SIGBUS, &handler, nullptr);
}

void Ignore()
{
    std::signal(SIGBUS, SIG_IGN);
}

void LeaveAsItIs() {}

const ForeignBusError ForeignBusErrors[] = {
    {"FaultToTheHostsHandler", InstallHostHandler, true, false},
    {"FaultToTheHostsHandlerUnderTheCrashReport", InstallHostHandler, true, true},
    {"FaultToTheDefaultAction", LeaveAsItIs, true, false},
    {"FaultToTheDefaultActionUnderTheCrashReport", LeaveAsItIs, true, true},
    {"FaultWhileIgnored", Ignore, true, false},
    {"SentToTheHostsHandler", InstallHostHandler, false, false},
    {"SentWhileIgnored", Ignore, false, false},
    {"SentWhileIgnoredUnderTheCrashReport", Ignore, false, true},
};

using ForeignBusErrorTest = WithParam<CutBatchBufferTest, ForeignBusError>;

TEST_P(ForeignBusErrorTest, EndsOrReachesTheHostAsWithoutTheManager)
{
    const ForeignBusError &row = GetParam();
    SharedBlock<Seen> seenWithout;
    SharedBlock<Seen> seenWith;
    DebugMgrOptions options = Options();
    options.crashReport = row.crashReport;
    const std::filesystem::path hostFile = Root() / "host-file";
    const auto run = [&](Seen &where, bool withManager)
    {
        return RunInChild(
            [&]
            {
                seen = &where;
                row.dispose();
                volatile char *const page = PageBeyondItsFile(hostFile);
                if (page == nullptr)
                {
                    return 2;
                }
                where.page.store(reinterpret_cast<std::uintptr_t>(page));
                // With a batch buffer mapped and guarded.
                if (withManager && (!StartManager(options) ||
                                    !AppTrace("Sender", PELM_LOG_INFO, "batched", "module") ||
                                    BufferFiles().size() != 1))
                {
                    return CannotStart;
                }
                if (row.fault)
                {
                    return static_cast<int>(page[0]);
                }
                ::kill(::getpid(), SIGBUS);
                return 0;
            });
    };
    const ChildEnd without = run(*seenWithout, false);
    const ChildEnd with = run(*seenWith, true);

    EXPECT_EQ(with.ended, without.ended);
    EXPECT_EQ(with.exitStatus, without.exitStatus) << Describe(with) << " / " << Describe(without);
    EXPECT_EQ(with.signal, without.signal) << Describe(with) << " / " << Describe(without);
    EXPECT_EQ(seenWith->calls.load(), seenWithout->calls.load());
    EXPECT_EQ(seenWith->code.load(), seenWithout->code.load());
    if (row.fault && seenWithout->calls.load() > 0)
    {
        EXPECT_EQ(seenWith->address.load(), seenWith->page.load());
    }
    // The report tells every SIGBUS that is no fault in a batch buffer.
    const std::vector<std::string> defaultLines = ReadLines(DefaultFile());
    if (row.crashReport)
    {
        EXPECT_THAT(defaultLines, Contains(HasSubstr("crashed by SIGBUS ")));
    }
    else
    {
        EXPECT_THAT(defaultLines, Not(Contains(HasSubstr("crashed by"))));
    }
}

INSTANTIATE_TEST_SUITE_P(Errors, ForeignBusErrorTest, ::testing::ValuesIn(ForeignBusErrors),
                         RowName());

} // namespace
} // namespace norv::testing

// What the recovery of mapped batch buffers costs a start in the hostile and
// crowded folders it must bear, printed one case a line ("- case: figures"):
// how long InitDebugMgr takes, how long until every stale buffer is gone
// (the start leaves what it has no time for to the background), and how
// long a shut-down takes meanwhile. The buffers are copies of one that a
// killed process left, named for pids that no process has.
#include "PrivateMounts.h"
#include "destinations/file/MappedBatchFile.h"

#include <pelmbaseutil/DebugMgrControl.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Above the kernel's largest pid: no process has them.
constexpr int FirstAbsentPid = 5'000'000;
constexpr int CrowdSize = 5000;
constexpr int Neighbours = 100;

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The start's own lines (one for each buffer recovered) go to a file beside
// the folder.
pelmbaseutil::DebugMgrOptions OptionsFor(const fs::path &folder)
{
    pelmbaseutil::DebugMgrOptions options;
    options.destination = pelmbaseutil::TraceDestination::File;
    options.destinationFile = folder.string() + ".trace.log";
    options.file.folder = folder.string();
    options.file.batchBytes = 4096;
    return options;
}

std::vector<fs::path> Buffers(const fs::path &folder)
{
    std::vector<fs::path> found;
    for (const auto &entry : fs::directory_iterator(folder))
    {
        if (entry.path().extension() == ".batch")
        {
            found.push_back(entry.path());
        }
    }
    return found;
}

// A killed process's buffer of the file module "module" with lines lines
// (flushed first when empty); its path.
fs::path LeaveOne(const fs::path &folder, int lines)
{
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        pelmbaseutil::DebugMgrOptions options = OptionsFor(folder);
        options.destination = pelmbaseutil::TraceDestination::Discard;
        if (pelmbaseutil::InitDebugMgr(options))
        {
            for (int i = 0; i < std::max(lines, 1); ++i)
            {
                PelmDebugMgr::Instance()->AppTrace("Sender", PELM_LOG_INFO,
                                                   "a line the process left behind", nullptr, false,
                                                   false, "module");
            }
            if (lines == 0)
            {
                pelmbaseutil::FlushDebugMgr();
            }
        }
        std::raise(SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const fs::path left = folder / (".module.log." + std::to_string(pid) + ".batch");
    // The kernel lets go of the dead process's lock a moment later.
    while (true)
    {
        const int fd = ::open(left.c_str(), O_RDWR);
        struct flock lock
        {
        };
        lock.l_type = F_WRLCK;
        const bool free = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type == F_UNLCK;
        ::close(fd);
        if (free)
        {
            return left;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::vector<fs::path> Crowd(const fs::path &folder, int lines, int count)
{
    const fs::path original = LeaveOne(folder, lines);
    std::vector<fs::path> copies;
    for (int i = 0; i < count; ++i)
    {
        copies.push_back(folder / (".module.log." + std::to_string(FirstAbsentPid + i) + ".batch"));
        fs::copy_file(original, copies.back());
    }
    fs::remove(original);
    return copies;
}

struct Timings
{
    double start = 0;
    double allGone = 0;
    double shutdown = 0;
};

// InitDebugMgr on folder; waits (at most a minute) until at most left
// buffers remain; ShutdownDebugMgr.
Timings StartAndWait(const fs::path &folder, std::size_t left)
{
    Timings timings;
    const Clock::time_point start = Clock::now();
    pelmbaseutil::InitDebugMgr(OptionsFor(folder));
    timings.start = MillisecondsSince(start);
    while (Buffers(folder).size() > left && MillisecondsSince(start) < 60'000)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    timings.allGone = MillisecondsSince(start);
    const Clock::time_point shutdown = Clock::now();
    pelmbaseutil::ShutdownDebugMgr();
    timings.shutdown = MillisecondsSince(shutdown);
    return timings;
}

fs::path FreshFolder(const fs::path &root, const std::string &name)
{
    const fs::path folder = root / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

void CrowdOfStaleBuffers(const fs::path &root, int lines, const char *what)
{
    const fs::path folder = FreshFolder(root, what);
    Crowd(folder, lines, CrowdSize);
    const Timings timings = StartAndWait(folder, 0);
    std::printf("- %d stale buffers, %s: InitDebugMgr %.0f ms, all recovered after %.0f ms, "
                "shut-down %.1f ms\n",
                CrowdSize, what, timings.start, timings.allGone, timings.shutdown);
}

void BuffersANeighbourHolds(const fs::path &root)
{
    const fs::path folder = FreshFolder(root, "held");
    const std::vector<fs::path> held = Crowd(folder, 2, Neighbours);
    int ready[2];
    if (::pipe(ready) != 0)
    {
        return;
    }
    const pid_t neighbour = ::fork();
    if (neighbour == 0)
    {
        for (const fs::path &buffer : held)
        {
            const int fd = ::open(buffer.c_str(), O_RDWR);
            struct flock lock
            {
            };
            lock.l_type = F_WRLCK;
            ::fcntl(fd, F_OFD_SETLK, &lock);
        }
        const char byte = 1;
        (void)!::write(ready[1], &byte, 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    (void)!::read(ready[0], &byte, 1);
    const Timings timings = StartAndWait(folder, held.size());
    ::kill(neighbour, SIGKILL);
    ::waitpid(neighbour, nullptr, 0);
    std::printf("- %d buffers of absent pids that a live neighbour holds: InitDebugMgr %.1f ms, "
                "shut-down %.1f ms, %zu left untouched\n",
                Neighbours, timings.start, timings.shutdown, Buffers(folder).size());
}

// Claims 256 MiB of whole lines: its own, a hole, one line past 64 MiB.
void MakeSparse(const fs::path &buffer)
{
    constexpr std::uint64_t Bytes = std::uint64_t{256} << 20;
    const int fd = ::open(buffer.c_str(), O_RDWR);
    (void)!::ftruncate(fd, static_cast<off_t>(pelmbaseutil::MappedBatchFile::kDataOffset + Bytes));
    (void)!::pwrite(fd, &Bytes, sizeof(Bytes), offsetof(pelmbaseutil::MappedBatchHeader, capacity));
    (void)!::pwrite(fd, &Bytes, sizeof(Bytes),
                    offsetof(pelmbaseutil::MappedBatchHeader, wholeBytes));
    const std::string late = "2026-01-01 00:00:00.000 [info] [Sender] late\n";
    (void)!::pwrite(
        fd, late.data(), late.size(),
        static_cast<off_t>(pelmbaseutil::MappedBatchFile::kDataOffset + (std::uint64_t{70} << 20)));
    ::close(fd);
}

void SparseBuffer(const fs::path &folder, const char *where)
{
    MakeSparse(LeaveOne(folder, 2));
    const Timings timings = StartAndWait(folder, 0);
    std::printf("- a sparse 256 MiB buffer %s: InitDebugMgr %.1f ms, %ju bytes appended\n", where,
                timings.start, static_cast<std::uintmax_t>(fs::file_size(folder / "module.log")));
}

void SparseBufferOnASmallTmpfs(const fs::path &root)
{
    const fs::path folder = FreshFolder(root, "tmpfs");
    const pid_t child = ::fork();
    if (child == 0)
    {
        if (norv::testing::EnterPrivateMountNamespace() != 0 ||
            ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=128m") != 0)
        {
            std::printf("- a sparse 256 MiB buffer on a 128 MiB tmpfs: not measured (no mount "
                        "namespace of its own here)\n");
            std::fflush(stdout);
            ::_exit(0);
        }
        SparseBuffer(folder, "on a 128 MiB tmpfs");
        std::fflush(stdout);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status))
    {
        std::printf(
            "- a sparse 256 MiB buffer on a 128 MiB tmpfs: the recovery died by signal %d\n",
            WTERMSIG(status));
    }
}

} // namespace

int main(int argc, char **argv)
{
    const fs::path root =
        argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "norv-recovery";
    fs::create_directories(root);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    CrowdOfStaleBuffers(root, 0, "empty");
    CrowdOfStaleBuffers(root, 2, "two lines each");
    BuffersANeighbourHolds(root);
    SparseBuffer(FreshFolder(root, "sparse"), "on disk");
    SparseBufferOnASmallTmpfs(root);
    fs::remove_all(root);
    return 0;
}

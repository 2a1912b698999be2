// What someone who can write in the file-module folder may plant where a dead
// process left its batch buffer, or at its log's name, and what the recovery
// at the next start then does: it appends whole lines only, never more than
// the buffer's capacity, no NUL byte, refuses what it must not read or write
// with one warning that says why, and leaves every foreign file as it was.
#include "BatchBufferFiles.h"
#include "ChildProcess.h"
#include "NamedRows.h"
#include "PrivateMounts.h"
#include "TraceManagerTest.h"
#include "destinations/file/MappedBatchFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace norv::testing
{
namespace
{

using pelmbaseutil::MappedBatchFile;
using pelmbaseutil::MappedBatchHeader;
using ::testing::AllOf;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace fs = std::filesystem;

constexpr int CannotStart = 100;
constexpr int CannotMount = 101;

// The texts the dead owner left; the last one ends in a two-byte UTF-8
// character.
const std::vector<std::string> DeadTexts = {"dead 0", "dead 1", "dead 2 \xc3\xbc"};

std::string ContentOf(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint64_t HeaderField(const fs::path &buffer, std::size_t offset)
{
    std::uint64_t value = 0;
    const int fd = ::open(buffer.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(::pread(fd, &value, sizeof(value), static_cast<off_t>(offset)),
              static_cast<ssize_t>(sizeof(value)));
    ::close(fd);
    return value;
}

void WriteAt(const fs::path &file, std::uint64_t offset, const std::string &bytes)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

void SetHeaderField(const fs::path &buffer, std::size_t offset, std::uint64_t value)
{
    WriteAt(buffer, offset, std::string(reinterpret_cast<const char *>(&value), sizeof(value)));
}

constexpr std::size_t WholeBytes = offsetof(MappedBatchHeader, wholeBytes);
constexpr std::size_t Capacity = offsetof(MappedBatchHeader, capacity);

// The lines the dead owner's buffer holds.
std::string LinesIn(const fs::path &buffer)
{
    const std::string content = ContentOf(buffer);
    return content.substr(MappedBatchFile::kDataOffset, HeaderField(buffer, WholeBytes));
}

// Where, in the buffer's data, the n-th line ends (after its line feed).
std::size_t EndOfLine(const fs::path &buffer, int n)
{
    const std::string lines = LinesIn(buffer);
    std::size_t end = 0;
    for (int i = 0; i <= n; ++i)
    {
        end = lines.find('\n', end) + 1;
    }
    return end;
}

// Where things are planted: the dead owner's buffer, its log and a foreign
// file outside the folder.
struct Planting
{
    fs::path buffer;
    fs::path log;
    fs::path outside;
};

// Moves the buffer outside and puts a link to it at its name.
bool ForeignBufferBehindASymbolicLink(const Planting &at)
{
    fs::rename(at.buffer, at.outside);
    fs::create_symlink(at.outside, at.buffer);
    return true;
}

bool ForeignBufferBehindAHardLink(const Planting &at)
{
    fs::rename(at.buffer, at.outside);
    fs::create_hard_link(at.outside, at.buffer);
    return true;
}

bool GivenToAnotherUser(const Planting &at)
{
    // Only root can give a file away.
    return ::chown(at.buffer.c_str(), 65534, 65534) == 0;
}

bool Fifo(const Planting &at)
{
    fs::remove(at.buffer);
    return ::mkfifo(at.buffer.c_str(), 0600) == 0;
}

bool Device(const Planting &at)
{
    fs::remove(at.buffer);
    // The null device's numbers; making a device takes root.
    return ::mknod(at.buffer.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
}

bool NoBatchBuffersHeader(const Planting &at)
{
    WriteAt(at.buffer, 0, "not a batch buffer header");
    return true;
}

bool WholeBytesPastTheCapacity(const Planting &at)
{
    SetHeaderField(at.buffer, WholeBytes, HeaderField(at.buffer, Capacity) + 4096);
    return true;
}

// The file holds all three lines, but its header declares room for less.
bool CapacityDeclaredInsideALine(const Planting &at)
{
    SetHeaderField(at.buffer, Capacity, EndOfLine(at.buffer, 1) + 5);
    return true;
}

bool WholeBytesPastTheFile(const Planting &at)
{
    fs::resize_file(at.buffer, MappedBatchFile::kDataOffset + EndOfLine(at.buffer, 1) + 5);
    return true;
}

bool WholeBytesInsideALine(const Planting &at)
{
    SetHeaderField(at.buffer, WholeBytes, EndOfLine(at.buffer, 1) + 5);
    return true;
}

bool WholeBytesInsideAUtf8Sequence(const Planting &at)
{
    // After the first byte of the last line's "ü".
    SetHeaderField(at.buffer, WholeBytes, EndOfLine(at.buffer, 2) - 2);
    return true;
}

bool NulRunsBetweenAndInsideTheLines(const Planting &at)
{
    const std::string lines = LinesIn(at.buffer);
    std::string planted;
    for (std::size_t start = 0; start < lines.size();)
    {
        const std::size_t end = lines.find('\n', start) + 1;
        const std::string line = lines.substr(start, end - start);
        planted +=
            std::string(300, '\0') + line.substr(0, 10) + std::string(7, '\0') + line.substr(10);
        start = end;
    }
    WriteAt(at.buffer, MappedBatchFile::kDataOffset, planted);
    SetHeaderField(at.buffer, WholeBytes, planted.size() + 500);
    return true;
}

// 256 MiB that it claims are whole lines: its three, a hole, and past the most
// one buffer may add (64 MiB) one more line.
bool Sparse256MiB(const Planting &at)
{
    constexpr std::uint64_t Bytes = std::uint64_t{256} << 20;
    fs::resize_file(at.buffer, MappedBatchFile::kDataOffset + Bytes);
    SetHeaderField(at.buffer, Capacity, Bytes);
    SetHeaderField(at.buffer, WholeBytes, Bytes);
    WriteAt(at.buffer, MappedBatchFile::kDataOffset + (std::uint64_t{70} << 20),
            "2026-01-01 00:00:00.000 [info] [Sender] past the capacity\n");
    return true;
}

// The dead owner had opened its log: it is replaced.
bool LogBehindASymbolicLink(const Planting &at)
{
    fs::remove(at.log);
    std::ofstream(at.outside) << "outside, untouched\n";
    fs::create_symlink(at.outside, at.log);
    return true;
}

bool LogBehindAHardLink(const Planting &at)
{
    fs::remove(at.log);
    std::ofstream(at.outside) << "outside, untouched\n";
    fs::create_hard_link(at.outside, at.log);
    return true;
}

bool LogIsAFifo(const Planting &at)
{
    fs::remove(at.log);
    return ::mkfifo(at.log.c_str(), 0600) == 0;
}

struct PlantedBuffer
{
    const char *name;
    // False when this machine cannot make it.
    bool (*plant)(const Planting &at);
    // How many of DeadTexts reach the log, from the first on.
    std::ptrdiff_t recovered;
    // What the one warning says; null: there is none.
    const char *warning;
    // The folder is a 128 MiB tmpfs, where reading a hole of a mapping
    // takes a page of it.
    bool onSmallTmpfs = false;
};

const PlantedBuffer PlantedBuffers[] = {
    {"SymbolicLinkToAForeignBuffer", ForeignBufferBehindASymbolicLink, 0,
     "refused the batch buffer (it is a symbolic link)"},
    {"HardLinkToAForeignBuffer", ForeignBufferBehindAHardLink, 0,
     "refused the batch buffer (it has 2 links)"},
    {"OtherUsers", GivenToAnotherUser, 0, "refused the batch buffer (it belongs to user 65534)"},
    {"Fifo", Fifo, 0, "refused the batch buffer (it is not a regular file)"},
    {"Device", Device, 0, "refused the batch buffer (it is not a regular file)"},
    {"NoBatchBuffersHeader", NoBatchBuffersHeader, 0,
     "refused the batch buffer (it is not a batch buffer)"},
    {"WholeBytesPastTheCapacity", WholeBytesPastTheCapacity, 3, nullptr},
    {"CapacityDeclaredInsideALine", CapacityDeclaredInsideALine, 2, nullptr},
    {"WholeBytesPastTheFile", WholeBytesPastTheFile, 2, nullptr},
    {"WholeBytesInsideALine", WholeBytesInsideALine, 2, nullptr},
    {"WholeBytesInsideAUtf8Sequence", WholeBytesInsideAUtf8Sequence, 2, nullptr},
    {"NulRunsBetweenAndInsideTheLines", NulRunsBetweenAndInsideTheLines, 3, nullptr},
    {"Sparse256MiB", Sparse256MiB, 3, nullptr},
    {"Sparse256MiBOnA128MiBTmpfs", Sparse256MiB, 3, nullptr, true},
    {"LogIsASymbolicLink", LogBehindASymbolicLink, 0,
     "cannot recover into (it is a symbolic link; kept in"},
    {"LogIsAHardLink", LogBehindAHardLink, 0, "cannot recover into (it has 2 links; kept in"},
    {"LogIsAFifo", LogIsAFifo, 0, "cannot recover into (it is not a regular file; kept in"},
};

// What a file was before the recovery, to see that it is still that.
struct FileState
{
    std::uint64_t inode = 0;
    std::int64_t mtimeSeconds = 0;
    std::int64_t mtimeNanoseconds = 0;
    std::string content;

    static std::optional<FileState> Of(const fs::path &file)
    {
        struct stat status
        {
        };
        if (::lstat(file.c_str(), &status) != 0)
        {
            return std::nullopt;
        }
        return FileState{status.st_ino, status.st_mtim.tv_sec, status.st_mtim.tv_nsec,
                         S_ISREG(status.st_mode) ? ContentOf(file) : std::string()};
    }

    bool operator==(const FileState &other) const
    {
        return inode == other.inode && mtimeSeconds == other.mtimeSeconds &&
               mtimeNanoseconds == other.mtimeNanoseconds && content == other.content;
    }
};

class PlantedBufferTest : public WithParam<TraceManagerTest, PlantedBuffer>
{
protected:
    DebugMgrOptions Options() const override
    {
        DebugMgrOptions options = TraceManagerTest::Options();
        options.file.batchBytes = 4096;
        return options;
    }

    Planting Where() const { return Planting{{}, ModuleFile("module"), Root() / "outside"}; }
    // The log as the recovery left it: a tmpfs is gone with its child.
    fs::path SeenLog() const { return Root() / "module.log.seen"; }

    // Leaves a dead owner's buffer, plants, recovers; in a child on a small
    // tmpfs of its own, when the row says so. 0, or why not.
    int LeavePlantAndRecover(Planting &at)
    {
        if (GetParam().onSmallTmpfs &&
            (EnterPrivateMountNamespace() != 0 ||
             ::mount("tmpfs", ModulesFolder().c_str(), "tmpfs", 0, "size=128m") != 0))
        {
            return CannotMount;
        }
        const ChildEnd owner = RunInChild(
            [&]
            {
                if (!StartManager())
                {
                    return CannotStart;
                }
                for (const std::string &text : DeadTexts)
                {
                    AppTrace("Sender", PELM_LOG_INFO, text.c_str(), "module");
                }
                std::raise(SIGKILL);
                return 2;
            });
        const std::vector<fs::path> buffers = BatchBufferFiles(ModulesFolder());
        if (owner.signal != SIGKILL || buffers.size() != 1)
        {
            return CannotStart;
        }
        at.buffer = buffers[0];
        if (!GetParam().plant(at))
        {
            return CannotMount;
        }
        if (GetParam().warning != nullptr)
        {
            for (const fs::path &file : {at.buffer, at.log, at.outside})
            {
                before.push_back(FileState::Of(file));
            }
        }
        if (!StartManager())
        {
            return CannotStart;
        }
        ShutdownDebugMgr();
        // What the recovery wrote, never a foreign file.
        if (fs::is_regular_file(fs::symlink_status(at.log)) && fs::hard_link_count(at.log) == 1)
        {
            fs::copy_file(at.log, SeenLog());
        }
        return 0;
    }

    std::vector<std::optional<FileState>> before;
};

TEST_P(PlantedBufferTest, WholeLinesAtMostOnceAndEachRefusalToldWithTheForeignFilesUntouched)
{
    Planting at = Where();
    if (GetParam().onSmallTmpfs)
    {
        // The owner, the planting and the recovery on a tmpfs that the test's
        // own process never sees.
        const ChildEnd end = RunInChild([&] { return LeavePlantAndRecover(at); });
        if (end.exitStatus == CannotMount)
        {
            GTEST_SKIP() << "cannot mount a tmpfs of the test's own here";
        }
        ASSERT_EQ(end.exitStatus, 0) << "the recovery died: " << Describe(end);
    }
    else
    {
        const int result = LeavePlantAndRecover(at);
        if (result == CannotMount)
        {
            GTEST_SKIP() << "cannot plant " << GetParam().name << " here";
        }
        ASSERT_EQ(result, 0);
    }

    const std::string log = ContentOf(SeenLog());
    EXPECT_EQ(log.find('\0'), std::string::npos) << "a NUL byte reached the log";
    std::vector<std::string> texts;
    std::size_t notes = 0;
    for (const TraceLine &line : ReadTraceLines(SeenLog()))
    {
        if (line.sender == "pelmbaseutil")
        {
            EXPECT_THAT(line.text, HasSubstr("lines below were recovered from process"));
            ++notes;
        }
        else
        {
            texts.push_back(line.text);
        }
    }
    const std::vector<std::string> expected(DeadTexts.begin(),
                                            DeadTexts.begin() + GetParam().recovered);
    EXPECT_THAT(texts, ElementsAreArray(expected));
    EXPECT_EQ(notes, expected.empty() ? 0u : 1u);

    std::vector<std::string> warnings;
    for (const TraceLine &line : ReadTraceLines(DefaultFile()))
    {
        if (line.level == "warning")
        {
            warnings.push_back(line.text);
        }
    }
    if (GetParam().warning == nullptr)
    {
        EXPECT_THAT(warnings, ::testing::IsEmpty());
        return;
    }
    EXPECT_THAT(warnings, ::testing::ElementsAre(AllOf(HasSubstr(GetParam().warning),
                                                       HasSubstr(at.buffer.filename().string()))));
    // Refused: the buffer, the log and the foreign file are as they were.
    const std::vector<fs::path> files = {at.buffer, at.log, at.outside};
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        const std::optional<FileState> after = FileState::Of(files[i]);
        ASSERT_EQ(after.has_value(), before[i].has_value()) << files[i];
        if (after.has_value())
        {
            EXPECT_TRUE(*after == *before[i]) << files[i] << " changed";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Plants, PlantedBufferTest, ::testing::ValuesIn(PlantedBuffers), RowName());

} // namespace
} // namespace norv::testing

// What someone who can write in the log folder may plant there, and what the
// manager then writes: never anything outside its folder, never blocked.
#include "NamedRows.h"
#include "TraceManagerTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace norv::testing
{
namespace
{

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::Field;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Compared byte for byte after the traces, so an append, an overwrite or a truncation through a
// planted link all show up.
const char OutsideContent[] = "outside, untouched\n";

// A forged trace line, to show that not even a whole line of it lands.
const char ForgingText[] = "x\n2026-01-01 00:00:00.000 [error] [Forged] evil";

// Reads in binary, so that no byte is translated. A file that cannot be opened gives an empty
// string, not an error, which is why callers check that the file exists first.
std::string ContentOf(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One row of the refusal test. The reason is matched as a part of the warning's text, so it has to
// differ only where the manager's wording does.
struct PlantedName
{
    const char *name;
    // Plants something at file (in the file-module folder) that leads to, or
    // stands for, outside; returns false when this machine cannot make it.
    std::function<bool(const std::filesystem::path &file, const std::filesystem::path &outside)>
        plant;
    // What the warning gives as the reason.
    const char *reason;
};

const PlantedName PlantedNames[] = {
    {"SymbolicLinkToAFileOutside",
     [](const std::filesystem::path &file, const std::filesystem::path &outside)
     {
         // The temporary stream is destroyed at the end of this statement, so the content is on
         // file before the link is made and the manager starts.
         std::ofstream(outside) << OutsideContent;
         std::filesystem::create_symlink(outside, file);
         return true;
     },
     "it is a symbolic link"},
    {"DanglingSymbolicLink",
     [](const std::filesystem::path &file, const std::filesystem::path &outside)
     {
         // The target is deliberately not created: an open that followed the link with permission
         // to create would make it, and the test looks for exactly that.
         std::filesystem::create_symlink(outside, file);
         return true;
     },
     "it is a symbolic link"},
    {"HardLinkToAFileOutside",
     [](const std::filesystem::path &file, const std::filesystem::path &outside)
     {
         std::ofstream(outside) << OutsideContent;
         // A hard link is a regular file under a second name, so neither a symbolic link check nor
         // a file type check can tell it apart. Only the link count, 2 here, gives it away.
         std::filesystem::create_hard_link(outside, file);
         return true;
     },
     "it has 2 links"},
    {"FifoWithoutReader",
     [](const std::filesystem::path &file, const std::filesystem::path &)
     { return ::mkfifo(file.c_str(), 0600) == 0; },
     "No such device or address"},
    {"Folder",
     [](const std::filesystem::path &file, const std::filesystem::path &)
     { return std::filesystem::create_directory(file); },
     "Is a directory"},
    {"CharacterDevice",
     [](const std::filesystem::path &file, const std::filesystem::path &)
     {
         // The null device's numbers; making a device takes root.
         return ::mknod(file.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
     },
     "it is not a regular file"},
};

class PlantedNameTest : public WithParam<TraceManagerTest, PlantedName>
{
protected:
    std::filesystem::path Outside() const { return Root() / "outside.txt"; }
};

// Plants the name before the manager starts, sends two traces to that module, and checks both
// sides: the outside file is as it was, and the default destination holds the warning and both
// texts.
TEST_P(PlantedNameTest, RefusedWithAWarningAndNothingWrittenOutside)
{
    if (!GetParam().plant(ModuleFile("planted"), Outside()))
    {
        GTEST_SKIP() << "cannot make " << GetParam().name << " here";
    }
    // False for the dangling link and for the rows that ignore the outside path. For those, the
    // check after the traces is that nothing was created.
    const bool existedOutside = std::filesystem::exists(Outside());
    ASSERT_TRUE(StartManager());

    // False means that the line did not reach its own module, not that it was lost: its text is
    // expected in the default destination below.
    EXPECT_FALSE(AppTrace("Sender", PELM_LOG_ERROR, ForgingText, "planted"));
    EXPECT_FALSE(AppTrace("Sender", PELM_LOG_INFO, "second", "planted"));
    ShutdownDebugMgr();

    if (existedOutside)
    {
        EXPECT_EQ(ContentOf(Outside()), OutsideContent);
    }
    else
    {
        // symlink_status does not follow links, so even a link left under this name would count as
        // something created.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Outside())));
    }
    const std::string marker = "[file module unavailable: \"planted\"] ";
    // Exactly three elements, in order: the second refused trace brings no second warning, and the
    // line break inside the forged text does not make a fourth line with a sender of its own.
    EXPECT_THAT(ReadTraceLines(DefaultFile()),
                ElementsAre(AllOf(Field(&TraceLine::sender, "pelmbaseutil"),
                                  Field(&TraceLine::text,
                                        AllOf(StartsWith("cannot open file module \"planted\": \""),
                                              HasSubstr(GetParam().reason),
                                              EndsWith("; its traces go to the default destination "
                                                       "until it opens")))),
                            HasText(marker + ForgingText), HasText(marker + "second")));
}

INSTANTIATE_TEST_SUITE_P(Plants, PlantedNameTest, ::testing::ValuesIn(PlantedNames), RowName());

using HostileFileTest = TraceManagerTest;

// With a reader present, a non-blocking open for writing succeeds on a FIFO, where without one it
// fails with "No such device or address". The refusal therefore has to come from the file type, as
// the expected reason shows.
TEST_F(HostileFileTest, FifoWithAReaderIsRefusedAndTheReaderGetsNothing)
{
    const std::filesystem::path fifo = ModuleFile("planted");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // O_NONBLOCK lets the read end open at once although there is no writer; without it the test
    // would wait here forever.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(StartManager());

    EXPECT_FALSE(AppTrace("Sender", PELM_LOG_INFO, "text", "planted"));
    ShutdownDebugMgr();

    char byte = 0;
    // One waiting byte would make this 1. With no data, read gives 0 when no writer is left and -1
    // when one still holds the FIFO open; both pass.
    EXPECT_LE(::read(reader, &byte, 1), 0);
    ::close(reader);
    EXPECT_THAT(ReadTraceLines(DefaultFile()),
                ElementsAre(Field(&TraceLine::text, HasSubstr("it is not a regular file")),
                            HasText("[file module unavailable: \"planted\"] text")));
}

// The module's file does not exist before the swap, so it is created afterwards, and a manager
// that looked the folder up again by its path would create it in the wrong place.
TEST_F(HostileFileTest, FolderReplacedByALinkAfterStartUpStillGetsTheLines)
{
    // Has to come before the rename: the manager must have met the real folder before its path
    // leads elsewhere.
    ASSERT_TRUE(StartManager());
    const std::filesystem::path moved = Root() / "moved";
    const std::filesystem::path elsewhere = Root() / "elsewhere";
    // A rename changes the folder's name but not the folder itself, and it frees the old path for
    // the link.
    std::filesystem::rename(ModulesFolder(), moved);
    std::filesystem::create_directory(elsewhere);
    std::filesystem::create_directory_symlink(elsewhere, ModulesFolder());

    EXPECT_TRUE(AppTrace("Sender", PELM_LOG_INFO, "text", "module"));
    ShutdownDebugMgr();

    EXPECT_THAT(ReadTraceLines(moved / "module.log"), ElementsAre(HasText("text")));
    // The folder that the link leads to has to stay empty: not even an empty log file may appear
    // there.
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

struct PlantedDestination
{
    const char *name;
    // Returns nothing, so these rows have no way to ask for a skip. It also allows ASSERT_EQ in a
    // row, which needs a function returning void.
    std::function<void(const std::filesystem::path &file, const std::filesystem::path &outside)>
        plant;
};

const PlantedDestination PlantedDestinations[] = {
    {"SymbolicLink",
     [](const std::filesystem::path &file, const std::filesystem::path &outside)
     {
         std::ofstream(outside) << OutsideContent;
         std::filesystem::create_symlink(outside, file);
     }},
    {"HardLink",
     [](const std::filesystem::path &file, const std::filesystem::path &outside)
     {
         std::ofstream(outside) << OutsideContent;
         std::filesystem::create_hard_link(outside, file);
     }},
    {"Fifo", [](const std::filesystem::path &file, const std::filesystem::path &)
     { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
};

using PlantedDestinationTest = WithParam<TraceManagerTest, PlantedDestination>;

// Unlike a file module, the default destination has nothing to fall back on here, so a planted
// name makes the start itself fail instead of giving a warning.
TEST_P(PlantedDestinationTest, InitFailsAndNothingIsWrittenOutside)
{
    const std::filesystem::path outside = Root() / "outside.txt";
    GetParam().plant(DefaultFile(), outside);

    EXPECT_FALSE(StartManager());
    EXPECT_FALSE(Manager().IsInit());
    // The FIFO row never creates the outside file, so the content is compared for the two link
    // rows only.
    if (std::filesystem::exists(outside))
    {
        EXPECT_EQ(ContentOf(outside), OutsideContent);
    }
}

INSTANTIATE_TEST_SUITE_P(Plants, PlantedDestinationTest, ::testing::ValuesIn(PlantedDestinations),
                         RowName());

struct FileModeCase
{
    const char *name;
    // The mode asked for in the options; expected is what is left of it under the umask 022 that
    // the test sets.
    unsigned fileMode;
    mode_t expected;
};

// The umask 022 clears the write bits of group and others: 0666 becomes 0644, while 0600 has
// neither bit and stays 0600. The first row takes its mode from fresh options, so it also pins the
// default.
const FileModeCase FileModes[] = {
    {"Default", DebugMgrOptions().file.mode, 0640},
    {"OwnerOnly", 0600, 0600},
    {"UmaskApplies", 0666, 0644},
};

using FileModeTest = WithParam<TraceManagerTest, FileModeCase>;

TEST_P(FileModeTest, NewFilesGetTheModeLessTheUmask)
{
    // The umask belongs to the whole process. A fixed value keeps the results independent of the
    // caller's, and it is put back before the first ASSERT, which could leave the test early.
    const mode_t umaskBefore = ::umask(022);
    DebugMgrOptions options = Options();
    options.file.mode = GetParam().fileMode;
    const bool started = StartManager(options);
    const bool traced = AppTrace("Sender", PELM_LOG_INFO, "text", "module");
    ShutdownDebugMgr();
    ::umask(umaskBefore);
    ASSERT_TRUE(started);
    EXPECT_TRUE(traced);

    // The start creates the first file and the trace the second, so both ways of creating a file
    // are held to the same mode.
    for (const std::filesystem::path &file : {DefaultFile(), ModuleFile("module")})
    {
        struct stat status
        {
        };
        // st_mode also carries the file type, hence the mask 0777 below, which keeps the
        // permission bits alone.
        ASSERT_EQ(::stat(file.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, GetParam().expected) << file;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, FileModeTest, ::testing::ValuesIn(FileModes), RowName());

} // namespace
} // namespace norv::testing

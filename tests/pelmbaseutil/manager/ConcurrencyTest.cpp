// Many threads at once: whole lines, no loss, and shut-down while traces run.
#include "TraceManagerTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace norv::testing
{
namespace
{

using ::testing::StartsWith;

using ConcurrencyTest = TraceManagerTest;

// Starts count threads running body(index) together and joins them.
template <typename Body>
void RunThreads(int count, Body body)
{
    // Holds the threads back until all of them exist. Without it the first ones could be done
    // before the last ones start, and there would be little to race.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int index = 0; index < count; ++index)
    {
        // go and body are captured by reference, which is sound because the threads are joined
        // before this function returns. index is copied because the loop goes on changing it.
        threads.emplace_back(
            [&go, &body, index]
            {
                while (!go.load())
                {
                    std::this_thread::yield();
                }
                // All threads call the same body object, so whatever it writes to has to be
                // atomic, locked or kept apart by index.
                body(index);
            });
    }
    go.store(true);
    for (std::thread &thread : threads)
    {
        thread.join();
    }
}

std::string SenderOf(int thread)
{
    // One sender for each thread, so that the lines of a file shared by many threads can be sorted
    // back to the thread that wrote them.
    return "sender " + std::to_string(thread);
}

// A long text, so that a line torn by another thread's write would show.
std::string TextOf(int thread, int line)
{
    // The filler letter follows the thread: 0 gives 'a', 25 gives 'z' and 26 gives 'a' again. With
    // more than 26 threads the number at the start of the text still tells them apart.
    return "thread " + std::to_string(thread) + " line " + std::to_string(line) + " " +
           std::string(150, static_cast<char>('a' + thread % 26));
}

// The texts of each sender's lines in file, in the order they stand there.
std::map<std::string, std::vector<std::string>> TextsBySender(const std::filesystem::path &file)
{
    // Keeps the order within each sender, which the tests compare, and drops the order between
    // senders, which depends on scheduling.
    std::map<std::string, std::vector<std::string>> textsBySender;
    for (const TraceLine &line : ReadTraceLines(file))
    {
        textsBySender[line.sender].push_back(line.text);
    }
    return textsBySender;
}

TEST_F(ConcurrencyTest, LinesFromManyThreadsAreWholeAndNoneIsLost)
{
    constexpr int Threads = 8;
    constexpr int LinesPerThread = 2000;
    // Line i of a thread goes to destination i % 5: four file modules, then
    // the default destination.
    const std::array<std::string, 4> modules = {"m0", "m1", "m2", "m3"};
    // Each thread sends 2000 / 5 = 400 lines to each destination, so every file takes lines from
    // all threads at once.
    constexpr int Destinations = 5;
    ASSERT_TRUE(StartManager());

    RunThreads(Threads,
               [&](int thread)
               {
                   for (int line = 0; line < LinesPerThread; ++line)
                   {
                       const std::string text = TextOf(thread, line);
                       const int destination = line % Destinations;
                       const bool written =
                           destination < 4
                               ? AppTrace(SenderOf(thread), PELM_LOG_INFO, text.c_str(),
                                          modules[static_cast<std::size_t>(destination)])
                               : Trace(SenderOf(thread), PELM_LOG_INFO, text.c_str());
                       EXPECT_TRUE(written);
                   }
               });
    ShutdownDebugMgr();

    for (int destination = 0; destination < Destinations; ++destination)
    {
        std::map<std::string, std::vector<std::string>> textsBySender = TextsBySender(
            destination < 4 ? ModuleFile(modules[static_cast<std::size_t>(destination)])
                            : DefaultFile());
        // Counts the senders before the lookups below, as operator[] would add an empty entry for
        // a missing one. A line from the manager itself would also be noticed here, as one sender
        // too many.
        ASSERT_EQ(textsBySender.size(), static_cast<std::size_t>(Threads)) << destination;
        for (int thread = 0; thread < Threads; ++thread)
        {
            std::vector<std::string> expected;
            for (int line = destination; line < LinesPerThread; line += Destinations)
            {
                expected.push_back(TextOf(thread, line));
            }
            // Comparing the whole list finds a lost, doubled, torn or reordered line in one check.
            EXPECT_EQ(textsBySender[SenderOf(thread)], expected)
                << "destination " << destination << ", thread " << thread;
        }
    }
}

// More threads tracing at once than the manager has per-thread slots for:
// each thread's lines all arrive, in its order, in both destinations.
TEST_F(ConcurrencyTest, TwoHundredThreadsAtOnceLoseNoLine)
{
    constexpr int Threads = 200;
    constexpr int LinesPerThread = 20;
    ASSERT_TRUE(StartManager());

    RunThreads(Threads,
               [](int thread)
               {
                   for (int line = 0; line < LinesPerThread; ++line)
                   {
                       const std::string text = TextOf(thread, line);
                       EXPECT_TRUE(Trace(SenderOf(thread), PELM_LOG_INFO, text.c_str()));
                       // The same text goes to both destinations in turn, so each file must hold
                       // the complete list of 20 lines for each thread.
                       EXPECT_TRUE(AppTrace(SenderOf(thread), PELM_LOG_INFO, text.c_str(), "many"));
                   }
               });
    ShutdownDebugMgr();

    for (const std::filesystem::path &file : {DefaultFile(), ModuleFile("many")})
    {
        SCOPED_TRACE(file.string());
        std::map<std::string, std::vector<std::string>> textsBySender = TextsBySender(file);
        // Checked before the lookups, so that a thread whose lines are all missing is reported as
        // such.
        ASSERT_EQ(textsBySender.size(), static_cast<std::size_t>(Threads));
        for (int thread = 0; thread < Threads; ++thread)
        {
            std::vector<std::string> expected;
            for (int line = 0; line < LinesPerThread; ++line)
            {
                expected.push_back(TextOf(thread, line));
            }
            EXPECT_EQ(textsBySender[SenderOf(thread)], expected) << "thread " << thread;
        }
    }
}

TEST_F(ConcurrencyTest, FirstUseOfAModuleFromManyThreadsOpensOneFile)
{
    constexpr int Threads = 8;
    ASSERT_TRUE(StartManager());
    RunThreads(Threads,
               [](int thread) {
                   // A single trace from each thread, so that their first uses of the module fall
                   // as close together as possible.
                   EXPECT_TRUE(AppTrace(SenderOf(thread), PELM_LOG_INFO, TextOf(thread, 0).c_str(),
                                        "shared"));
               });
    ShutdownDebugMgr();

    // The folder's whole content is compared, so a second file under another name fails the test
    // as well.
    EXPECT_EQ(EntryNames(ModulesFolder()), std::set<std::string>{"shared.log"});
    // One line for each thread: no trace may be lost while another thread is still opening the
    // file.
    EXPECT_EQ(ReadTraceLines(ModuleFile("shared")).size(), static_cast<std::size_t>(Threads));
}

TEST_F(ConcurrencyTest, UnopenableModuleWarnsOnceWhenManyThreadsMeetItFirst)
{
    constexpr int Threads = 8;
    DebugMgrOptions options = Options();
    // The test does not create this folder, so the file of the module cannot be opened.
    options.file.folder = (ModulesFolder() / "missing").string();
    ASSERT_TRUE(StartManager(options));
    RunThreads(Threads,
               [](int thread) {
                   // The result is false because the trace did not reach its module, although its
                   // text is kept in the default file.
                   EXPECT_FALSE(AppTrace(SenderOf(thread), PELM_LOG_INFO, TextOf(thread, 0).c_str(),
                                         "shared"));
               });
    ShutdownDebugMgr();

    const std::vector<TraceLine> lines = ReadTraceLines(DefaultFile());
    // Eight redirected traces and one warning make 9; a second warning from a racing thread would
    // make 10.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(Threads) + 1);
    // The warning comes first, whichever thread's trace is redirected first.
    EXPECT_EQ(lines.front().sender, "pelmbaseutil");
    for (std::size_t i = 1; i < lines.size(); ++i)
    {
        // Only the start of the text is checked, since the order in which the threads arrive is
        // not known.
        EXPECT_THAT(lines[i].text, StartsWith("[file module unavailable: \"shared\"] "));
    }
}

TEST_F(ConcurrencyTest, RegistryTakesKeysFromManyThreads)
{
    constexpr int Threads = 8;
    constexpr int KeysPerThread = 500;
    const std::string prefix = UniqueKey("");
    // With the thread's number in the key, no two threads register the same one. StartManager is
    // not called: the registry has to work without a session.
    const auto keyOf = [&prefix](int thread, int key)
    { return prefix + std::to_string(thread) + "/" + std::to_string(key); };
    RunThreads(Threads,
               [&](int thread)
               {
                   // Each thread has its own flags and mask, so the registry is all that the
                   // threads share.
                   std::bitset<32> flags;
                   std::bitset<32> mask;
                   for (int key = 0; key < KeysPerThread; ++key)
                   {
                       EXPECT_TRUE(
                           Manager().RegSubModuleInfo(keyOf(thread, key), flags, mask, true));
                       // A key has to be found as soon as its registration has returned, whatever
                       // the other threads are adding.
                       EXPECT_TRUE(Manager().GetSubModuleInfo(keyOf(thread, key), flags, mask));
                       // Another thread's key: known or not, the lookup is safe.
                       Manager().GetSubModuleInfo(keyOf((thread + 1) % Threads, key), flags, mask);
                   }
               });

    std::bitset<32> flags;
    std::bitset<32> mask;
    for (int thread = 0; thread < Threads; ++thread)
    {
        for (int key = 0; key < KeysPerThread; ++key)
        {
            // ASSERT stops at the first lost key, where EXPECT could report up to 4000 failures.
            ASSERT_TRUE(Manager().GetSubModuleInfo(keyOf(thread, key), flags, mask));
        }
    }
    // No thread has the number 8, so this key was not registered. It shows that the lookup can
    // fail and that the successes above mean something.
    EXPECT_FALSE(Manager().GetSubModuleInfo(keyOf(Threads, 0), flags, mask));
}

TEST_F(ConcurrencyTest, InitAndShutdownRacingWithTracesLoseNothingAccepted)
{
    constexpr int Threads = 4;
    constexpr int Sessions = 20;
    const std::string key = UniqueKey("Registered");
    {
        const std::bitset<32> flags;
        // Registered once before the first session; the lookups in the threads must find it
        // through every start and shut-down.
        Manager().RegSubModuleInfo(key, flags, flags, true);
    }
    std::atomic<bool> stop{false};
    // Each thread writes only its own element and the totals are read after the joins, so plain
    // integers do. For the flags, std::vector<bool> would not: it packs several elements into one
    // byte.
    std::array<int, Threads> acceptedTraces{};
    std::array<int, Threads> acceptedAppTraces{};
    std::array<bool, Threads> acceptedAfterStop{};
    std::thread sessions(
        [&]
        {
            for (int session = 0; session < Sessions; ++session)
            {
                // EXPECT and not ASSERT: an ASSERT would leave the lambda before stop is set, and
                // the tracing threads would loop forever.
                EXPECT_TRUE(StartManager());
                // The pauses give the threads time to trace both within a session and between two
                // sessions.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                ShutdownDebugMgr();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            stop.store(true);
        });
    RunThreads(Threads,
               [&](int thread)
               {
                   const auto index = static_cast<std::size_t>(thread);
                   std::bitset<32> flags;
                   std::bitset<32> mask;
                   for (int line = 0; !stop.load(); ++line)
                   {
                       const std::string text = TextOf(thread, line);
                       // A refused trace is normal between sessions. Only a result of true is a
                       // promise that the line will be in the file.
                       acceptedTraces[index] +=
                           Trace(SenderOf(thread), PELM_LOG_INFO, text.c_str()) ? 1 : 0;
                       acceptedAppTraces[index] +=
                           AppTrace(SenderOf(thread), PELM_LOG_INFO, text.c_str(), "race") ? 1 : 0;
                       EXPECT_TRUE(Manager().GetSubModuleInfo(key, flags, mask));
                   }
                   // The last session is shut down before stop is set.
                   acceptedAfterStop[index] =
                       Trace(SenderOf(thread), PELM_LOG_INFO, "late") ||
                       AppTrace(SenderOf(thread), PELM_LOG_INFO, "late", "race");
               });
    sessions.join();

    EXPECT_FALSE(Manager().IsInit());
    std::map<std::string, int> defaultLines;
    // The counters run over all 20 sessions, so the file has to keep the lines of the earlier
    // ones.
    for (const TraceLine &line : ReadTraceLines(DefaultFile()))
    {
        ++defaultLines[line.sender];
    }
    std::map<std::string, int> moduleLines;
    for (const TraceLine &line : ReadTraceLines(ModuleFile("race")))
    {
        ++moduleLines[line.sender];
    }
    for (int thread = 0; thread < Threads; ++thread)
    {
        const auto index = static_cast<std::size_t>(thread);
        // Equality works both ways: an accepted line that is missing fails, and so does a refused
        // one that was written. A "late" line in the file would show here too, since it is not in
        // these counters.
        EXPECT_EQ(defaultLines[SenderOf(thread)], acceptedTraces[index]) << thread;
        EXPECT_EQ(moduleLines[SenderOf(thread)], acceptedAppTraces[index]) << thread;
        EXPECT_FALSE(acceptedAfterStop[index]) << thread;
    }
}

} // namespace
} // namespace norv::testing

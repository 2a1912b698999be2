// The sub-module registry: which keys the manager knows.
#include "TraceManagerTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bitset>
#include <string>
#include <thread>
#include <vector>

namespace norv::testing
{
namespace
{

using RegistryTest = TraceManagerTest;

// Registers the key with empty flag and mask sets, since the tests that use this helper look at
// the key alone, and passes on the manager's own answer.
bool Register(const std::string &key)
{
    const std::bitset<32> flags;
    const std::bitset<32> mask;
    return PelmDebugMgr::Instance()->RegSubModuleInfo(key, flags, mask, true);
}

// The two sets exist because GetSubModuleInfo() takes them as arguments; their contents are
// dropped and the found-or-not result is what counts.
bool IsKnown(const std::string &key)
{
    std::bitset<32> flags;
    std::bitset<32> mask;
    return PelmDebugMgr::Instance()->GetSubModuleInfo(key, flags, mask);
}

TEST_F(RegistryTest, RegisteredKeyIsKnownAndOthersAreNot)
{
    const std::string key = UniqueKey("Module");
    EXPECT_FALSE(IsKnown(key));
    EXPECT_TRUE(Register(key));
    EXPECT_TRUE(IsKnown(key));
    // Asked after the registration, so a lookup that says yes to anything once the registry holds
    // a key fails here.
    EXPECT_FALSE(IsKnown(UniqueKey("Other")));
}

TEST_F(RegistryTest, RegisteringAKeyAgainSucceedsAndKeepsIt)
{
    const std::string key = UniqueKey("Module");
    EXPECT_TRUE(Register(key));
    EXPECT_TRUE(Register(key));
    EXPECT_TRUE(IsKnown(key));
}

TEST_F(RegistryTest, KeysAreMatchedExactly)
{
    const std::string key = UniqueKey("a");
    ASSERT_TRUE(Register(key));
    // Near misses of the key: a blank at either end, the other case, a trailing control character,
    // a trailing NUL, one character short, and nothing. A lookup that trimmed, folded case or
    // stopped at a NUL would take one of them for the key. The NUL is built with an explicit count
    // because appending the literal "\0" would add nothing.
    const std::string nearMisses[] = {key + " ",
                                      " " + key,
                                      UniqueKey("A"),
                                      UniqueKey("a\t"),
                                      key + std::string(1, '\0'),
                                      key.substr(0, key.size() - 1),
                                      "",
                                      UniqueKey("a\n")};
    for (const std::string &nearMiss : nearMisses)
    {
        EXPECT_FALSE(IsKnown(nearMiss)) << '"' << nearMiss << '"';
    }
    // The failed lookups must not have disturbed the real entry.
    EXPECT_TRUE(IsKnown(key));
}

TEST_F(RegistryTest, KeysWithAnyBytesAreKeptAsGiven)
{
    // The length 10 counts 3 letters, the NUL and 6 more letters; without it the string would end
    // after "nul". The blank after \xfe ends the hex escape.
    const std::string keys[] = {UniqueKey("  padded  "), UniqueKey(std::string("nul\0inside", 10)),
                                UniqueKey("\xff\xfe not UTF-8"), UniqueKey(std::string(4096, 'k'))};
    // The keys are registered in one pass and looked up in a second, so a key that replaced an
    // earlier one is noticed.
    for (const std::string &key : keys)
    {
        EXPECT_TRUE(Register(key));
    }
    for (const std::string &key : keys)
    {
        // A failure prints the size, because the keys hold unprintable bytes or thousands of
        // characters.
        EXPECT_TRUE(IsKnown(key)) << key.size();
    }
    // The trimmed key and the key cut at its NUL were not registered themselves, so finding either
    // means the stored key was altered.
    EXPECT_FALSE(IsKnown(UniqueKey("padded")));
    EXPECT_FALSE(IsKnown(UniqueKey("nul")));
}

TEST_F(RegistryTest, RegistrationsWorkWithoutInitAndOutliveShutdown)
{
    const std::string before = UniqueKey("BeforeInit");
    // Guards the premise: without it the first half could pass on a manager that is already
    // running.
    ASSERT_FALSE(Manager().IsInit());
    EXPECT_TRUE(Register(before));
    EXPECT_TRUE(IsKnown(before));

    ASSERT_TRUE(StartManager());
    const std::string during = UniqueKey("WhileInitialised");
    EXPECT_TRUE(Register(during));
    EXPECT_TRUE(IsKnown(before));
    ShutdownDebugMgr();

    EXPECT_TRUE(IsKnown(before));
    EXPECT_TRUE(IsKnown(during));
    // A second start must not empty the registry either, so both keys are looked up once more.
    ASSERT_TRUE(StartManager());
    EXPECT_TRUE(IsKnown(before));
    EXPECT_TRUE(IsKnown(during));
}

TEST_F(RegistryTest, FlagSetsAreLeftAsTheCallerGaveThem)
{
    const std::string key = UniqueKey("Module");
    const std::bitset<32> flagPattern(0xa5a5f00fU);
    const std::bitset<32> maskPattern(0x0ff05a5aU);
    EXPECT_TRUE(Manager().RegSubModuleInfo(key, flagPattern, maskPattern, false));

    // Looks up the registered key, then an unknown one. Both rounds start from fresh copies of the
    // patterns, so a change made in one cannot show up in the other.
    for (const bool registered : {true, false})
    {
        std::bitset<32> flags = flagPattern;
        std::bitset<32> mask = maskPattern;
        const std::string lookedUp = registered ? key : UniqueKey("Unknown");
        EXPECT_EQ(Manager().GetSubModuleInfo(lookedUp, flags, mask), registered);
        EXPECT_EQ(flags, flagPattern);
        EXPECT_EQ(mask, maskPattern);
    }
}

TEST_F(RegistryTest, KeysStayKnownWhileTheRegistryGrowsUnderLookups)
{
    // Enough keys for the table to grow many times over.
    constexpr int Keys = 200000;
    // Made once, before the threads start, so that the keys differ in their number alone and the
    // readers share one constant string.
    const std::string prefix = UniqueKey("");
    const auto keyOf = [&prefix](long key) { return prefix + std::to_string(key); };
    // How many keys are in: keys 0 to registered - 1 must be found from the moment this value is
    // seen.
    std::atomic<int> registered{0};
    std::atomic<bool> done{false};
    std::atomic<int> misses{0};
    std::vector<std::thread> readers;
    for (int reader = 0; reader < 4; ++reader)
    {
        readers.emplace_back(
            [&, reader]
            {
                for (long round = 0; !done.load(); ++round)
                {
                    const long known = registered.load();
                    // The check for zero comes first because the remainder would otherwise divide
                    // by zero. The stride spreads the lookups over the keys known so far: with
                    // 1000 known, reader 2 asks for keys 2, 921 and 840 in its first three rounds.
                    if (known > 0 && !IsKnown(keyOf((round * 7919 + reader) % known)))
                    {
                        misses.fetch_add(1);
                    }
                    // Numbers from Keys upwards are not registered by the loop below, so finding
                    // one is counted as an error too.
                    if (IsKnown(keyOf(Keys + round)))
                    {
                        misses.fetch_add(1);
                    }
                }
            });
    }
    for (int key = 0; key < Keys; ++key)
    {
        Register(keyOf(key));
        // Stored after Register() returns. The other way round, a reader could ask for a key that
        // is not in yet and count a false miss.
        registered.store(key + 1);
    }
    // Must come before the joins, as the readers loop until they see it.
    done = true;
    for (std::thread &reader : readers)
    {
        reader.join();
    }

    EXPECT_EQ(misses.load(), 0);
    int unknown = 0;
    // The readers took samples while the table grew; this pass checks the full range once it is at
    // rest.
    for (int key = 0; key < Keys; ++key)
    {
        unknown += IsKnown(keyOf(key)) ? 0 : 1;
    }
    EXPECT_EQ(unknown, 0);
}

} // namespace
} // namespace norv::testing

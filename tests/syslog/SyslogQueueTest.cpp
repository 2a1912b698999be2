// The queue on its own, on one thread: records come out whole and in order
// while its ring of bytes goes round, its bounds turn records away, and the
// drops are handed out after the records queued before them.
#include "destinations/syslog/SyslogQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norv::testing
{
namespace
{

using pelmbaseutil::SyslogDrops;
using pelmbaseutil::SyslogQueue;
using pelmbaseutil::SyslogRecord;
using pelmbaseutil::TraceField;
using pelmbaseutil::TraceFieldList;

struct OwnedRecord
{
    std::chrono::system_clock::time_point time;
    PelmLogLevel level;
    std::string sender;
    std::string fileModule;
    std::string text;
};

OwnedRecord MakeRecord(int index, std::size_t textBytes)
{
    OwnedRecord record;
    record.time =
        std::chrono::system_clock::from_time_t(1797948245) + std::chrono::microseconds(index);
    record.level = static_cast<PelmLogLevel>(index % 5);
    record.sender = "sender " + std::to_string(index);
    record.fileModule = index % 2 == 0 ? "" : "module" + std::to_string(index % 7);
    record.text = std::string(textBytes, static_cast<char>('a' + index % 26));
    return record;
}

bool Push(SyslogQueue &queue, const OwnedRecord &record)
{
    return queue.Push(
        SyslogRecord{record.time, record.level, record.sender, record.fileModule, record.text});
}

void ExpectSame(const SyslogRecord &taken, const OwnedRecord &pushed)
{
    EXPECT_EQ(taken.time, pushed.time);
    EXPECT_EQ(taken.level, pushed.level);
    EXPECT_EQ(taken.sender, pushed.sender);
    EXPECT_EQ(taken.fileModule, pushed.fileModule);
    EXPECT_EQ(taken.text, pushed.text);
}

TEST(SyslogQueueTest, KeepsEveryRecordWholeWhileItsRingGoesRound)
{
    SyslogQueue queue(8, 1024);
    std::vector<OwnedRecord> pushed;
    // Taken and not yet released: their views must stay intact until then.
    std::vector<std::pair<SyslogRecord, std::size_t>> taken;
    std::vector<SyslogRecord> batch;
    for (int round = 0; round < 5000; ++round)
    {
        for (int push = 0; push < round % 3 + 1; ++push)
        {
            const int index = static_cast<int>(pushed.size());
            const OwnedRecord record =
                MakeRecord(index, static_cast<std::size_t>(index * 37 % 180));
            if (Push(queue, record))
            {
                pushed.push_back(record);
            }
        }
        batch.clear();
        ASSERT_TRUE(queue.Take(batch));
        for (const SyslogRecord &record : batch)
        {
            const std::size_t index = taken.empty() ? 0 : taken.back().second + 1;
            ASSERT_LT(index, pushed.size());
            taken.emplace_back(record, index);
        }
        // The newest records stay taken, so that the ring never empties (an
        // empty ring starts again at its beginning) and goes round with
        // records in use on both sides of its end.
        while (taken.size() > 4)
        {
            ExpectSame(taken.front().first, pushed[taken.front().second]);
            taken.erase(taken.begin());
            queue.Release(1);
        }
        queue.TakeDrops();
    }
    for (const auto &[record, index] : taken)
    {
        ExpectSame(record, pushed[index]);
    }
    // Records of 40 to 220 bytes, thousands of them, through 1 KiB.
    EXPECT_GT(pushed.size(), 5000u);
}

TEST(SyslogQueueTest, KeepsEachRecordsContextFieldsAndThreadIdWhileItsRingGoesRound)
{
    SyslogQueue queue(4, 1024);
    std::vector<SyslogRecord> batch;
    for (int index = 0; index < 500; ++index)
    {
        // 0 to 3 fields of changing sizes, empty ones among them.
        std::vector<std::string> bytes;
        for (int field = 0; field < index % 4; ++field)
        {
            bytes.push_back(std::string(static_cast<std::size_t>(field * 3), 'n') +
                            std::to_string(index));
            bytes.push_back(std::string(static_cast<std::size_t>((index + field) % 50),
                                        static_cast<char>('a' + field)));
        }
        std::vector<TraceField> fields;
        for (std::size_t at = 0; at < bytes.size(); at += 2)
        {
            fields.push_back(TraceField{bytes[at], bytes[at + 1]});
        }
        const OwnedRecord owned = MakeRecord(index, static_cast<std::size_t>(index % 90));
        SyslogRecord record{owned.time, owned.level, owned.sender, owned.fileModule, owned.text};
        record.fields = TraceFieldList(fields.data(), fields.size());
        record.threadId = 1000 + index;
        ASSERT_TRUE(queue.Push(record));
        // The pushed bytes are the caller's again: the queue holds its copy.
        bytes.assign(bytes.size(), std::string("overwritten"));
        fields.assign(fields.size(), TraceField{"x", "y"});

        batch.clear();
        ASSERT_TRUE(queue.Take(batch));
        ASSERT_EQ(batch.size(), 1u);
        ExpectSame(batch[0], owned);
        EXPECT_EQ(batch[0].threadId, 1000 + index);
        ASSERT_EQ(batch[0].fields.size(), static_cast<std::size_t>(index % 4));
        std::size_t field = 0;
        for (const TraceField &taken : batch[0].fields)
        {
            EXPECT_EQ(taken.name, std::string(field * 3, 'n') + std::to_string(index));
            EXPECT_EQ(taken.value, std::string((static_cast<std::size_t>(index) + field) % 50,
                                               static_cast<char>('a' + static_cast<int>(field))));
            ++field;
        }
        // The one before stays taken until now, so that the ring never
        // empties and goes round.
        if (index > 0)
        {
            queue.Release(1);
        }
    }
}

TEST(SyslogQueueTest, TurnsAwayARecordPastTheLineBound)
{
    SyslogQueue queue(3, 4096);
    for (int index = 0; index < 3; ++index)
    {
        EXPECT_TRUE(Push(queue, MakeRecord(index, 10)));
    }
    EXPECT_FALSE(Push(queue, MakeRecord(3, 10)));
    EXPECT_EQ(queue.Lines(), 3u);
    std::vector<SyslogRecord> batch;
    ASSERT_TRUE(queue.Take(batch));
    // Taken records still take their place until they are released.
    EXPECT_FALSE(Push(queue, MakeRecord(4, 10)));
    queue.Release(1);
    EXPECT_TRUE(Push(queue, MakeRecord(5, 10)));
}

TEST(SyslogQueueTest, TurnsAwayARecordPastTheByteBoundEvenWhenEmpty)
{
    SyslogQueue queue(100, 256);
    // 32 header bytes, the sender and the text: more than the ring.
    EXPECT_FALSE(Push(queue, MakeRecord(0, 240)));
    EXPECT_EQ(queue.Lines(), 0u);
    // Records of 104 and 96 bytes: two fit in 256, three do not.
    EXPECT_TRUE(Push(queue, MakeRecord(1, 56)));
    EXPECT_TRUE(Push(queue, MakeRecord(2, 56)));
    EXPECT_FALSE(Push(queue, MakeRecord(3, 56)));
    std::vector<SyslogRecord> batch;
    ASSERT_TRUE(queue.Take(batch));
    queue.Release(1);
    EXPECT_TRUE(Push(queue, MakeRecord(4, 56)));
    const SyslogDrops drops = queue.TakeDrops();
    EXPECT_EQ(drops.count, 2u);
    EXPECT_EQ(drops.since, MakeRecord(0, 0).time);
}

TEST(SyslogQueueTest, HandsOutDropsAfterTheRecordsQueuedBeforeThem)
{
    SyslogQueue queue(2, 4096);
    const OwnedRecord first = MakeRecord(0, 5);
    const OwnedRecord waiting = MakeRecord(1, 5);
    const OwnedRecord later = MakeRecord(4, 5);
    ASSERT_TRUE(Push(queue, first));
    std::vector<SyslogRecord> batch;
    ASSERT_TRUE(queue.Take(batch));
    ASSERT_TRUE(Push(queue, waiting));
    EXPECT_FALSE(Push(queue, MakeRecord(2, 5)));
    EXPECT_FALSE(Push(queue, MakeRecord(3, 5)));
    // Room again, for a record that comes after the drops.
    queue.Release(1);
    ASSERT_TRUE(Push(queue, later));
    EXPECT_EQ(queue.TakeDrops().count, 0u) << "the waiting record goes first";

    batch.clear();
    ASSERT_TRUE(queue.Take(batch));
    ASSERT_EQ(batch.size(), 1u);
    ExpectSame(batch[0], waiting);
    const SyslogDrops drops = queue.TakeDrops();
    EXPECT_EQ(drops.count, 2u);
    EXPECT_EQ(drops.since, MakeRecord(2, 5).time);
    queue.Release(1);

    batch.clear();
    ASSERT_TRUE(queue.Take(batch));
    ASSERT_EQ(batch.size(), 1u);
    ExpectSame(batch[0], later);
    EXPECT_EQ(queue.TakeDrops().count, 0u);
}

TEST(SyslogQueueTest, DiscardsWhatWasNotTakenAndRefusesPushesOnceStopped)
{
    SyslogQueue queue(10, 4096);
    for (int index = 0; index < 4; ++index)
    {
        ASSERT_TRUE(Push(queue, MakeRecord(index, 5)));
    }
    queue.Stop();
    EXPECT_FALSE(Push(queue, MakeRecord(4, 5)));
    EXPECT_EQ(queue.Discard(), 4u);
    EXPECT_EQ(queue.Lines(), 0u);
    std::vector<SyslogRecord> batch;
    EXPECT_FALSE(queue.Take(batch));
    // A push after Stop is no drop to announce.
    EXPECT_EQ(queue.TakeDrops().count, 0u);
}

} // namespace
} // namespace norv::testing

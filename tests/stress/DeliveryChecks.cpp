/*
 * Judges one kit's deliveries by working out again, from the "<thread>:<seq>" at the start of a
 * text, what that message should look like. DeliveriesOf narrows the manager's record to one kit
 * and keeps its order; either check then walks that list from front to back. Both use WorkerSender
 * to learn whose message it is and Mismatch to compare it with Expected. They read positions in
 * the list as arrival order, so they need one kit's deliveries, taken after its closing message
 * was sent.
 */
#include "DeliveryChecks.h"

#include "StressTraffic.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace norv::testing
{
namespace
{

// The bound counts the "has not inited" message as a held record: 1 + 999 worker messages. The
// closing message comes on top, so a kit that overflowed shows 1001 deliveries.
constexpr std::size_t MaxPendingTraces = 1000;

// The worker index of a thread id, or -1 for the main thread.
int WorkerIndex(const KitTraffic &kit, std::thread::id id)
{
    const auto found = std::find(kit.threadIds.begin(), kit.threadIds.end(), id);
    return found == kit.threadIds.end() ? -1 : static_cast<int>(found - kit.threadIds.begin());
}

// With a kit per thread, senders holds a single index, so a text of thread 5 found under thread
// 3's kit is refused.
bool IsSender(const KitTraffic &kit, int thread)
{
    return std::find(kit.senders.begin(), kit.senders.end(), thread) != kit.senders.end();
}

std::string Describe(const ManagerCall &call)
{
    return std::string(CallName(call.call)) + "(\"" + call.text + "\", level " +
           std::to_string(call.level) + ", \"" + call.fileModule + "\")";
}

// Empty when the delivery is what the sender sent; otherwise what differs.
std::string Mismatch(const ManagerCall &call, const KitTraffic &kit, const Sender &sender)
{
    // Expected depends on nothing but its arguments, so no record of what was sent is needed.
    // Thread 3, seq 7 and the default "shared.default" give "3:7 formatted" as a warning to
    // "shared.default", hence AppTrace; with an empty default the same message must come through
    // Trace.
    const ExpectedDelivery expected = Expected(sender.thread, sender.seq, kit.defaultFileModule);
    const Call kind = expected.destination.empty() ? Call::Trace : Call::AppTrace;
    if (call.text == expected.text && call.level == expected.level && call.call == kind &&
        call.fileModule == expected.destination)
    {
        return std::string();
    }
    return Describe(call) + " instead of " + CallName(kind) + "(\"" + expected.text + "\", level " +
           std::to_string(expected.level) + ", \"" + expected.destination + "\")";
}

// The message's sender, when it is a worker's message for this kit.
std::optional<Sender> WorkerSender(const ManagerCall &call, const KitTraffic &kit)
{
    const std::optional<Sender> sender = SenderOf(call.text);
    // SenderOf reads numbers with sscanf, which takes a minus sign, so both ends of the range are
    // tested: with 2000 messages per thread, 0 to 1999 pass.
    if (!sender || !IsSender(kit, sender->thread) || sender->seq < 0 ||
        sender->seq >= kit.messagesPerThread)
    {
        return std::nullopt;
    }
    return sender;
}

} // namespace

std::vector<ManagerCall> DeliveriesOf(const std::vector<ManagerCall> &deliveries,
                                      const KitTraffic &kit)
{
    // The trace name joins the two parts with a blank, while NotInitedText joins them with an
    // underscore.
    const std::string traceName = kit.module + " " + kit.subModule;
    std::vector<ManagerCall> ofKit;
    std::copy_if(deliveries.begin(), deliveries.end(), std::back_inserter(ofKit),
                 [&traceName](const ManagerCall &call) { return call.traceName == traceName; });
    return ofKit;
}

::testing::AssertionResult EveryMessageOnceInOrder(const std::vector<ManagerCall> &deliveries,
                                                   const KitTraffic &kit)
{
    const std::string notInited = NotInitedText(kit.module, kit.subModule);
    std::map<int, int> lastSeq;
    std::set<std::pair<int, int>> seen;
    std::size_t notInitedCount = 0;
    std::size_t closingCount = 0;
    // Per delivering thread: a replayed record not yet followed by the
    // replaying thread's own message.
    std::map<std::thread::id, std::string> openReplay;

    for (std::size_t index = 0; index < deliveries.size(); ++index)
    {
        const ManagerCall &call = deliveries[index];
        const int deliverer = WorkerIndex(kit, call.thread);
        // The two special texts are dealt with before WorkerSender, which accepts nothing but
        // worker messages.
        if (call.text == notInited)
        {
            if (++notInitedCount > 1)
            {
                return ::testing::AssertionFailure() << "\"has not inited\" delivered twice";
            }
            if (index != 0)
            {
                return ::testing::AssertionFailure()
                       << "\"has not inited\" arrived as delivery " << index << ", not first";
            }
            // This counts as a replayed record too, so the thread that delivered it owes a message
            // of its own afterwards.
            openReplay[call.thread] = call.text;
            continue;
        }
        if (call.text == kit.closingText)
        {
            ++closingCount;
            if (deliverer != -1)
            {
                return ::testing::AssertionFailure() << "closing message from a worker";
            }
            // The closing text is the main thread's own message, so it settles a replay made on
            // that thread.
            openReplay.erase(call.thread);
            continue;
        }
        const std::optional<Sender> sender = WorkerSender(call, kit);
        if (!sender)
        {
            return ::testing::AssertionFailure() << "unexpected delivery " << Describe(call);
        }
        if (const std::string mismatch = Mismatch(call, kit, *sender); !mismatch.empty())
        {
            return ::testing::AssertionFailure() << "delivery " << index << ": " << mismatch;
        }
        if (!seen.insert({sender->thread, sender->seq}).second)
        {
            return ::testing::AssertionFailure() << "delivered twice: " << call.text;
        }
        const auto last = lastSeq.find(sender->thread);
        // Equal numbers were refused just above. A gap passes here: after 5 and 7, a late 6 fails
        // this test, and a 6 that never comes leaves the total below short.
        if (last != lastSeq.end() && last->second > sender->seq)
        {
            return ::testing::AssertionFailure()
                   << "thread " << sender->thread << ": " << sender->seq << " arrived after "
                   << last->second;
        }
        lastSeq[sender->thread] = sender->seq;
        // A message delivered on another thread than its sender's is a replay. If thread 2
        // delivers "5:10" and then "2:40", its entry is set and erased again; several replays in a
        // row keep one entry with the latest text.
        if (deliverer == sender->thread)
        {
            openReplay.erase(call.thread);
        }
        else
        {
            openReplay[call.thread] = call.text;
        }
    }

    // Two or more already failed in the loop, so this catches zero. Without builtBeforeInit the
    // message may be present or absent.
    if (kit.builtBeforeInit && notInitedCount != 1)
    {
        return ::testing::AssertionFailure() << "no \"has not inited\" message";
    }
    if (closingCount != 1)
    {
        return ::testing::AssertionFailure()
               << "closing message delivered " << closingCount << " times";
    }
    // seen holds distinct pairs within range, so an equal size means none is missing: 8 senders of
    // 2000 messages make 16000.
    const std::size_t expected =
        kit.senders.size() * static_cast<std::size_t>(kit.messagesPerThread);
    if (seen.size() != expected)
    {
        return ::testing::AssertionFailure()
               << seen.size() << " of " << expected << " messages delivered";
    }
    // This has to wait for the end of the list, because a later delivery on the same thread can
    // still settle a replay.
    if (!openReplay.empty())
    {
        return ::testing::AssertionFailure()
               << "replayed \"" << openReplay.begin()->second
               << "\" not followed by the replaying thread's own message";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult FirstThousandSurvived(const std::vector<ManagerCall> &deliveries,
                                                 const KitTraffic &kit)
{
    // Tested first, as it makes front() and back() valid and keeps the loop's indexes within the
    // list.
    if (deliveries.size() != MaxPendingTraces + 1)
    {
        return ::testing::AssertionFailure()
               << deliveries.size() << " deliveries instead of 1000 records and the closing one";
    }
    if (deliveries.front().text != NotInitedText(kit.module, kit.subModule))
    {
        return ::testing::AssertionFailure() << "first delivery " << Describe(deliveries.front());
    }
    if (deliveries.back().text != kit.closingText)
    {
        return ::testing::AssertionFailure() << "last delivery " << Describe(deliveries.back());
    }
    // Once the queue is full every later message is dropped, so each thread
    // keeps a prefix of what it sent.
    std::map<int, int> survivors;
    // Index 0 is the "has not inited" message and 1000 the closing one, which leaves 999 worker
    // messages. How they divide among the threads depends on scheduling and is not checked.
    for (std::size_t index = 1; index < MaxPendingTraces; ++index)
    {
        const ManagerCall &call = deliveries[index];
        const std::optional<Sender> sender = WorkerSender(call, kit);
        if (!sender)
        {
            return ::testing::AssertionFailure() << "unexpected delivery " << Describe(call);
        }
        if (const std::string mismatch = Mismatch(call, kit, *sender); !mismatch.empty())
        {
            return ::testing::AssertionFailure() << "delivery " << index << ": " << mismatch;
        }
        // Starts at zero and is the next number due from this thread. After 0, 1 and 2 it is 3, so
        // a 4 fails as a gap and a second 2 as a repeat, without a set of seen messages.
        int &count = survivors[sender->thread];
        if (sender->seq != count)
        {
            return ::testing::AssertionFailure()
                   << "thread " << sender->thread << ": " << sender->seq << " survived in place of "
                   << count;
        }
        ++count;
    }
    return ::testing::AssertionSuccess();
}

} // namespace norv::testing

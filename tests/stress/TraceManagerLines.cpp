/*
 * Reads the trace files back and holds their lines against what the kits were sent. A line is
 * parsed, matched to its kit by sender name, and then either counted as a closing or "has not
 * inited" text or compared with what Expected gives for its thread and number. Whether anything is
 * absent is settled after the last file, from the counts and the set gathered on the way. The
 * files are read once, so writing must be finished before the call.
 */
#include "TraceManagerLines.h"

#include "StressTraffic.h"
#include "TraceLines.h"

#include <map>
#include <optional>
#include <set>
#include <tuple>

namespace norv::testing
{

::testing::AssertionResult EveryLineWholeAndOnce(const std::filesystem::path &defaultFile,
                                                 const std::filesystem::path &moduleFolder,
                                                 const std::vector<TraceManagerKit> &kits,
                                                 int messagesPerThread,
                                                 const std::string &closingText, bool notInited)
{
    // Points into kits, which outlives the map. Two kits of the same name would share one entry,
    // so their names must differ.
    std::map<std::string, const TraceManagerKit *> bySender;
    for (const TraceManagerKit &kit : kits)
    {
        bySender[kit.module + " " + kit.subModule] = &kit;
    }
    // The file module "module1" belongs in module1.log. Files are compared by path, which works
    // because directory_iterator builds its entries from the same moduleFolder.
    const auto fileOf = [&](const std::string &destination)
    { return destination.empty() ? defaultFile : moduleFolder / (destination + ".log"); };

    // defaultFile has to lie outside moduleFolder, or it would be listed twice and its messages
    // taken for repeats.
    std::vector<std::filesystem::path> files{defaultFile};
    for (const auto &entry : std::filesystem::directory_iterator(moduleFolder))
    {
        files.push_back(entry.path());
    }

    std::set<std::tuple<std::string, int, int>> seen;
    std::map<std::string, int> closingAndNotInited;
    for (const std::filesystem::path &file : files)
    {
        // Begun anew for each file, because destinations spread a thread's messages over several:
        // thread 1 sends number 1 to "module1" and number 2 to " ". A map kept across files would
        // see the numbers go back.
        std::map<std::pair<std::string, int>, int> lastSeq;
        for (const std::string &line : ReadLines(file))
        {
            const std::optional<TraceLine> trace = ParseTraceLine(line);
            // A line that does not parse ends at end(), as an unknown sender does, so one test
            // covers both and an empty trace is not read further on.
            const auto kit = trace ? bySender.find(trace->sender) : bySender.end();
            if (kit == bySender.end())
            {
                return ::testing::AssertionFailure()
                       << file.filename() << ": not a whole line of a kit: \"" << line << "\"";
            }
            const std::string &defaultFileModule = kit->second->defaultFileModule;
            if (trace->text == closingText ||
                trace->text == NotInitedText(kit->second->module, kit->second->subModule))
            {
                if (file != fileOf(defaultFileModule))
                {
                    return ::testing::AssertionFailure()
                           << "\"" << trace->text << "\" in " << file.filename();
                }
                ++closingAndNotInited[trace->sender + "|" + trace->text];
                continue;
            }
            const std::optional<Sender> sender = SenderOf(trace->text);
            if (!sender || sender->seq < 0 || sender->seq >= messagesPerThread)
            {
                return ::testing::AssertionFailure() << "unexpected line \"" << line << "\"";
            }
            const ExpectedDelivery expected =
                Expected(sender->thread, sender->seq, defaultFileModule);
            // WrittenText and LevelName bring the expected values into the form the files use
            // before the comparison.
            if (trace->text != WrittenText(expected.text) ||
                trace->level != LevelName(expected.level) || file != fileOf(expected.destination))
            {
                return ::testing::AssertionFailure()
                       << "\"" << line << "\" in " << file.filename() << " instead of \""
                       << WrittenText(expected.text) << "\" at " << LevelName(expected.level)
                       << " in " << fileOf(expected.destination).filename();
            }
            // The kit's name is part of the key, so the same thread and number may occur once
            // under each of several kits.
            if (!seen.insert({trace->sender, sender->thread, sender->seq}).second)
            {
                return ::testing::AssertionFailure() << "written twice: \"" << line << "\"";
            }
            // Starting at -1 lets number 0 pass as the first. Numbers may skip, since those
            // between can stand in other files.
            int &last = lastSeq.try_emplace({trace->sender, sender->thread}, -1).first->second;
            if (sender->seq < last)
            {
                return ::testing::AssertionFailure()
                       << file.filename() << ": thread " << sender->thread << ": " << sender->seq
                       << " written after " << last;
            }
            last = sender->seq;
        }
    }

    std::size_t expected = 0;
    for (const TraceManagerKit &kit : kits)
    {
        const std::string sender = kit.module + " " + kit.subModule;
        std::vector<std::string> once{closingText};
        // When notInited is false, the number of such lines is not looked at.
        if (notInited)
        {
            once.push_back(NotInitedText(kit.module, kit.subModule));
        }
        for (const std::string &text : once)
        {
            // operator[] gives 0 for a text that was not met, so an absent line is reported as
            // written 0 times.
            if (closingAndNotInited[sender + "|" + text] != 1)
            {
                return ::testing::AssertionFailure()
                       << sender << ": \"" << text << "\" written "
                       << closingAndNotInited[sender + "|" + text] << " times";
            }
        }
        expected += kit.senders.size() * static_cast<std::size_t>(messagesPerThread);
    }
    // A lost message leaves no line for the loop to refuse, so it shows in this total: two kits
    // with 4 senders each and 100 messages per thread make 800.
    if (seen.size() != expected)
    {
        return ::testing::AssertionFailure()
               << seen.size() << " of " << expected << " messages written";
    }
    return ::testing::AssertionSuccess();
}

} // namespace norv::testing

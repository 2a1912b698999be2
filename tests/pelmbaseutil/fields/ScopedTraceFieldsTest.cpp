// Which fields a trace carries: scopes nest, shadow and restore, each thread
// has its own, and the thread id is the kernel's, a forked child's its own.
// Read back from JSON lines, which always have the thread id, with a parser
// that keeps the members' order.
#include "ChildProcess.h"
#include "NamedRows.h"
#include "TraceManagerTest.h"

#include "pelmbaseutil/TraceFields.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace norv::testing
{
namespace
{

using pelmbaseutil::LineFormat;
using pelmbaseutil::ScopedTraceFields;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::SizeIs;

using Fields = std::vector<std::pair<std::string, std::string>>;

// One JSON line read back from the file. The fields are a list of pairs and not a map, so the
// tests compare their order as well as their values.
struct WrittenTrace
{
    std::string text;
    long threadId = 0;
    // In the order the line has them.
    Fields fields;
};

class ScopedTraceFieldsTest : public TraceManagerTest
{
protected:
    // The tests call StartManager() without options, and Written() parses each line as JSON, so
    // the format is set here for the whole fixture.
    DebugMgrOptions Options() const override
    {
        DebugMgrOptions options = TraceManagerTest::Options();
        options.line.format = LineFormat::JsonLines;
        return options;
    }

    // Every line's trace; the fields as the parser meets them, so that a
    // name written twice shows twice.
    std::vector<WrittenTrace> Written() const
    {
        using Json = nlohmann::ordered_json;
        // Flushed before the file is read, so that the traces made so far are counted.
        FlushDebugMgr();
        std::vector<WrittenTrace> written;
        for (const std::string &line : ReadLines(DefaultFile()))
        {
            Fields fields;
            // "fields" is the one object inside a line's object.
            const auto collect = [&fields](int depth, Json::parse_event_t event, Json &parsed)
            {
                // The parser gives the members of the outer object, such as "text" and "threadId",
                // at depth 1, and those of the object inside it at depth 2. The finished Json
                // object could not show a repeated name, so the pairs are collected from the
                // events.
                if (depth == 2 && event == Json::parse_event_t::key)
                {
                    fields.emplace_back(parsed.get<std::string>(), std::string());
                }
                else if (depth == 2 && event == Json::parse_event_t::value)
                {
                    // A member's key event comes before its value event, so the last pair is the
                    // one still waiting for its value.
                    fields.back().second = parsed.get<std::string>();
                }
                // True keeps the element in the parsed result; with false it would be dropped, and
                // the at() calls below would throw.
                return true;
            };
            const Json json = Json::parse(line, collect);
            written.push_back(WrittenTrace{json.at("text").get<std::string>(),
                                           json.at("threadId").get<long>(), std::move(fields)});
        }
        return written;
    }

    // ASSERT_TRUE needs a function that returns void. When it fails it leaves only this helper:
    // the test goes on, but is marked failed.
    static void TraceText(const char *text) { ASSERT_TRUE(Trace("ModA", PELM_LOG_INFO, text)); }
};

TEST_F(ScopedTraceFieldsTest, InnerScopesAddAndShadowInPlaceAndTheirEndRestoresTheOuter)
{
    ASSERT_TRUE(StartManager());
    TraceText("before");
    {
        const ScopedTraceFields outer({{"request_id", "42"}, {"user", "alice"}});
        TraceText("outer");
        {
            // The new name is given before the shadowing one on purpose. request_id must still
            // come first in the line, because it takes the place of the outer one, and step goes
            // to the end.
            const ScopedTraceFields inner({{"step", "pay"}, {"request_id", "43"}});
            TraceText("inner");
        }
        TraceText("outer again");
    }
    TraceText("after");

    const std::vector<WrittenTrace> written = Written();
    ASSERT_THAT(written, SizeIs(5));
    EXPECT_THAT(written[0].fields, IsEmpty());
    EXPECT_THAT(written[1].fields, ElementsAre(Pair("request_id", "42"), Pair("user", "alice")));
    EXPECT_THAT(written[2].fields,
                ElementsAre(Pair("request_id", "43"), Pair("user", "alice"), Pair("step", "pay")));
    EXPECT_THAT(written[3].fields, ElementsAre(Pair("request_id", "42"), Pair("user", "alice")));
    EXPECT_THAT(written[4].fields, IsEmpty());
}

TEST_F(ScopedTraceFieldsTest, WithinOneScopeTheLastOfANameWins)
{
    ASSERT_TRUE(StartManager());
    {
        // The name a comes twice: the line must have it once, with the last value, 3, at its first
        // place, before b.
        const ScopedTraceFields fields({{"a", "1"}, {"b", "2"}, {"a", "3"}});
        TraceText("one");
    }
    const std::vector<WrittenTrace> written = Written();
    ASSERT_THAT(written, SizeIs(1));
    EXPECT_THAT(written[0].fields, ElementsAre(Pair("a", "3"), Pair("b", "2")));
}

TEST_F(ScopedTraceFieldsTest, AnEmptyScopeAddsNothingAndKeepsTheOuterFields)
{
    ASSERT_TRUE(StartManager());
    {
        const ScopedTraceFields outer({{"a", "1"}});
        const ScopedTraceFields none({});
        TraceText("one");
    }
    const std::vector<WrittenTrace> written = Written();
    ASSERT_THAT(written, SizeIs(1));
    EXPECT_THAT(written[0].fields, ElementsAre(Pair("a", "1")));
}

TEST_F(ScopedTraceFieldsTest, TheFieldsAreCopiedWhenTheScopeIsMade)
{
    ASSERT_TRUE(StartManager());
    std::string value = "first";
    const ScopedTraceFields fields({{"v", value}});
    // Changed while the scope is still open: a scope that only referred to the string would write
    // "changed".
    value = "changed";
    TraceText("one");
    const std::vector<WrittenTrace> written = Written();
    ASSERT_THAT(written, SizeIs(1));
    EXPECT_THAT(written[0].fields, ElementsAre(Pair("v", "first")));
}

// Each thread traces its own number as the text, so a line tells which thread made it and which
// field and thread id it must have.
TEST_F(ScopedTraceFieldsTest, EachThreadCarriesItsOwnFieldsAndItsKernelThreadId)
{
    ASSERT_TRUE(StartManager());
    constexpr int Threads = 4;
    constexpr int TracesEach = 200;
    // Sized before any thread starts. Each thread writes only its own element, so no lock is
    // needed, and the ids are read after the joins.
    std::vector<long> threadIds(Threads);
    // Open in the main thread while the others run. None of them may inherit it, and their scopes
    // must not change it for the last trace.
    const ScopedTraceFields mainFields({{"thread", "main"}});
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t)
        {
            // The number is captured by value, since the loop goes on changing t while the threads
            // run.
            threads.emplace_back(
                [t, &threadIds]
                {
                    threadIds[static_cast<std::size_t>(t)] = static_cast<long>(::gettid());
                    const ScopedTraceFields fields({{"thread", std::to_string(t)}});
                    for (int i = 0; i < TracesEach; ++i)
                    {
                        Trace("ModA", PELM_LOG_INFO, std::to_string(t).c_str());
                    }
                });
        }
        for (std::thread &thread : threads)
        {
            // Joined before the lines are counted, so that all the threads' traces have been made.
            thread.join();
        }
    }
    TraceText("main");

    const std::vector<WrittenTrace> written = Written();
    // 4 threads with 200 traces each and the main thread's one make 801 lines; a lost trace shows
    // here, as the threads do not check what Trace returns.
    ASSERT_THAT(written, SizeIs(Threads * TracesEach + 1));
    for (const WrittenTrace &trace : written)
    {
        ASSERT_THAT(trace.fields, ElementsAre(Pair("thread", trace.text))) << trace.text;
        // The text "2" looks up threadIds[2]. Ids are compared only with the recorded ones and not
        // with each other, as the kernel may reuse the id of a thread that has ended.
        const long expected = trace.text == "main"
                                  ? static_cast<long>(::gettid())
                                  : threadIds[static_cast<std::size_t>(std::stoi(trace.text))];
        EXPECT_EQ(trace.threadId, expected) << trace.text;
    }
}

TEST_F(ScopedTraceFieldsTest, AForkedChildsTracesCarryItsOwnThreadIdAndTheForkingScope)
{
    ASSERT_TRUE(StartManager());
    const ScopedTraceFields fields({{"request_id", "42"}});
    // Traced before the fork, so a thread id remembered from the parent would show up in the
    // child's line.
    TraceText("parent");
    const ChildEnd end = RunInChild(
        []
        {
            // The text carries the child's process id to the parent, which reads it back from the
            // file.
            Trace("ModA", PELM_LOG_INFO, std::to_string(::getpid()).c_str());
            // The child has its own copy of the manager's memory after the fork, so the parent's
            // flush cannot stand in for this one.
            FlushDebugMgr();
            return 0;
        });
    ASSERT_TRUE(end.ended && end.exitStatus == 0) << Describe(end);

    const std::vector<WrittenTrace> written = Written();
    ASSERT_THAT(written, SizeIs(2));
    EXPECT_EQ(written[0].threadId, static_cast<long>(::gettid()));
    // The child's one thread has the child's process id as its id.
    EXPECT_EQ(written[1].threadId, std::stol(written[1].text));
    EXPECT_NE(written[1].threadId, written[0].threadId);
    EXPECT_THAT(written[1].fields, ElementsAre(Pair("request_id", "42")));
}

} // namespace
} // namespace norv::testing

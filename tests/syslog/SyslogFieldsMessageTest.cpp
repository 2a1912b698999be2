// Context fields and the thread id in both forms of a syslog message: where
// they go, and how a datagram's bound leaves the fields that do not fit out
// while the text keeps room; the RFC 5424 element of the fields keeps to its
// bound to the byte, its closing ']' included.
#include "NamedRows.h"

#include "destinations/syslog/SyslogClientOptions.h"
#include "destinations/syslog/SyslogLocalMessage.h"
#include "destinations/syslog/SyslogMessage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace norv::testing
{
namespace
{

using pelmbaseutil::AppendSyslogLocalMessage;
using pelmbaseutil::AppendSyslogMessage;
using pelmbaseutil::kMaxSyslogDatagramBytes;
using pelmbaseutil::kMaxSyslogFieldsBytes;
using pelmbaseutil::kNoSyslogMessageBound;
using pelmbaseutil::SyslogIdentity;
using pelmbaseutil::SyslogRecord;
using pelmbaseutil::TraceField;
using pelmbaseutil::TraceFieldList;

using ::testing::EndsWith;

using AppendMessage = bool (*)(std::string &, const SyslogIdentity &, const SyslogRecord &,
                               std::size_t);

struct FormCase
{
    const char *name;
    AppendMessage append;
    // How the message of a record with a file module, a thread id and two
    // fields ends, from its sender on.
    std::string withThreadIdAndFields;
    // How a field named name with a value of plain bytes starts.
    std::string (*fieldStart)(const std::string &name);
};

const FormCase FormCases[] = {
    {"Rfc5424", &AppendSyslogMessage,
     R"([trace@32473 sender="ModA SubB" fileModule="orders" tid="4712"])"
     R"([fields@32473 request_id="42" user="alice"] paid)",
     [](const std::string &name) { return " " + name + "=\""; }},
    {"Local", &AppendSyslogLocalMessage,
     R"([ModA SubB fileModule="orders" tid=4712] paid request_id=42 user=alice)",
     [](const std::string &name) { return " " + name + "="; }},
};

SyslogIdentity Identity()
{
    SyslogIdentity identity;
    identity.hostName = "web1";
    identity.appName = "shop";
    identity.processId = 4711;
    return identity;
}

// text must outlive the record.
SyslogRecord Record(std::string_view text)
{
    SyslogRecord record;
    record.sender = "ModA SubB";
    record.text = text;
    return record;
}

using SyslogFieldsMessageTest = WithParam<::testing::Test, FormCase>;

TEST_P(SyslogFieldsMessageTest, CarriesTheThreadIdWithTheSenderAndTheFieldsInOrder)
{
    const std::vector<TraceField> fields = {{"request_id", "42"}, {"user", "alice"}};
    SyslogRecord record = Record("paid");
    record.fileModule = "orders";
    record.threadId = 4712;
    record.fields = TraceFieldList(fields.data(), fields.size());
    std::string message;
    EXPECT_FALSE(GetParam().append(message, Identity(), record, kMaxSyslogDatagramBytes));
    EXPECT_THAT(message, EndsWith(GetParam().withThreadIdAndFields));
}

// 100 fields of 100 bytes each, far more than a datagram's room for them.
struct ManyFields
{
    ManyFields()
    {
        for (int i = 0; i < 100; ++i)
        {
            char name[8];
            std::snprintf(name, sizeof name, "f%03d", i);
            names.emplace_back(name);
        }
        for (const std::string &name : names)
        {
            fields.push_back(TraceField{name, value});
        }
    }

    // How many of the fields, counted from the first, the message has; -1
    // when those it has are not such a run.
    int KeptInOrder(const std::string &message,
                    std::string (*fieldStart)(const std::string &)) const
    {
        int kept = 0;
        for (const std::string &name : names)
        {
            const bool has = message.find(fieldStart(name) + value) != std::string::npos;
            if (has && kept < static_cast<int>(&name - names.data()))
            {
                return -1;
            }
            kept += has ? 1 : 0;
        }
        return kept;
    }

    std::vector<std::string> names;
    const std::string value = std::string(100, 'v');
    std::vector<TraceField> fields;
};

TEST_P(SyslogFieldsMessageTest, InADatagramTheFieldsThatPassTheirBoundAreLeftOutAndTheTextFits)
{
    const ManyFields many;
    const std::string text(6000, 't');
    SyslogRecord record = Record(text);
    record.fields = TraceFieldList(many.fields.data(), many.fields.size());
    std::string message;
    EXPECT_TRUE(GetParam().append(message, Identity(), record, kMaxSyslogDatagramBytes));
    EXPECT_LE(message.size(), kMaxSyslogDatagramBytes);
    const int kept = many.KeptInOrder(message, GetParam().fieldStart);
    // A field takes 108 bytes in an element whose SD-ID and brackets take 14
    // (RFC 5424), 106 as a pair (local form): 28 fit in either.
    static_assert(kMaxSyslogFieldsBytes == 3072);
    EXPECT_EQ(kept, 28) << message;
    EXPECT_NE(message.find(std::string(1000, 't')), std::string::npos) << message;
}

TEST_P(SyslogFieldsMessageTest, WithoutABoundEveryFieldIsKept)
{
    const ManyFields many;
    const std::string text(6000, 't');
    SyslogRecord record = Record(text);
    record.fields = TraceFieldList(many.fields.data(), many.fields.size());
    std::string message;
    EXPECT_FALSE(GetParam().append(message, Identity(), record, kNoSyslogMessageBound));
    EXPECT_EQ(many.KeptInOrder(message, GetParam().fieldStart), 100);
}

INSTANTIATE_TEST_SUITE_P(Forms, SyslogFieldsMessageTest, ::testing::ValuesIn(FormCases), RowName());

struct ElementBoundCase
{
    const char *name;
    // How many bytes the element would take with its last field, past the
    // bound.
    std::size_t over;
    bool lastFieldKept;
};

const ElementBoundCase ElementBoundCases[] = {
    {"ExactlyTheBoundKeepsTheLastField", 0, true},
    {"OneByteOverLeavesTheLastFieldOut", 1, false},
};

using FieldsElementBoundTest = WithParam<::testing::Test, ElementBoundCase>;

TEST_P(FieldsElementBoundTest, TheElementStaysWithinItsBoundWithItsClosingBracket)
{
    // Six fields of 505 bytes each (" a=\"" and 500 bytes and "\"") after
    // the 13 of "[fields@32473", then one whose value fills the element, its
    // own 5 bytes and the closing ']' to the bound, and over.
    const std::string value(500, 'v');
    const std::string lastValue(kMaxSyslogFieldsBytes - 13 - 6 * 505 - 5 - 1 + GetParam().over,
                                'w');
    const std::vector<TraceField> fields = {{"a", value},    {"b", value}, {"c", value},
                                            {"d", value},    {"e", value}, {"f", value},
                                            {"g", lastValue}};
    SyslogRecord record = Record("paid");
    record.fields = TraceFieldList(fields.data(), fields.size());
    std::string message;
    AppendSyslogMessage(message, Identity(), record, kMaxSyslogDatagramBytes);

    const std::size_t start = message.find("[fields@32473 ");
    ASSERT_NE(start, std::string::npos) << message;
    const std::string element = message.substr(start, message.find(']', start) + 1 - start);
    EXPECT_LE(element.size(), kMaxSyslogFieldsBytes);
    EXPECT_THAT(element, EndsWith(GetParam().lastFieldKept ? lastValue + "\"]" : value + "\"]"));
    EXPECT_EQ(element.find(" g=\"") != std::string::npos, GetParam().lastFieldKept);
    EXPECT_THAT(message, EndsWith("] paid"));
    if (GetParam().lastFieldKept)
    {
        EXPECT_EQ(element.size(), kMaxSyslogFieldsBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Rfc5424, FieldsElementBoundTest, ::testing::ValuesIn(ElementBoundCases),
                         RowName());

} // namespace
} // namespace norv::testing

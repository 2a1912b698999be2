// Every setting the trace manager reads has its entry in the README's table
// of variables and in norv-trace's man page, so that adding a setting to the
// manager without its documentation fails here.
#include "NamedRows.h"

#include <pelmbaseutil/DebugMgrControl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace norv::testing
{
namespace
{

// A document, and how it starts the line that describes a variable.
struct DocumentCase
{
    const char *name;
    const char *path;
    const char *entryStart;
    const char *entryEnd;
};

const DocumentCase DocumentCases[] = {
    {"Readme", NORV_README, "| `", "` |"},
    {"ManPage", NORV_MAN_PAGE, ".B ", ""},
};

using SettingsDocumentedTest = WithParam<::testing::Test, DocumentCase>;

TEST_P(SettingsDocumentedTest, EverySettingHasItsEntry)
{
    std::ifstream in(GetParam().path);
    ASSERT_TRUE(in) << GetParam().path;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
    {
        lines.push_back(line);
    }
    for (const pelmbaseutil::DebugMgrSetting &setting : pelmbaseutil::DebugMgrSettings())
    {
        const std::string entry = GetParam().entryStart + setting.variable + GetParam().entryEnd;
        EXPECT_THAT(lines, ::testing::Contains(::testing::StartsWith(entry)))
            << GetParam().path << " has no entry for " << setting.variable;
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, SettingsDocumentedTest, ::testing::ValuesIn(DocumentCases),
                         RowName());

} // namespace
} // namespace norv::testing

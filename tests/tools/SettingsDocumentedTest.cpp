// Every setting the trace manager reads has its entry in the README's table
// of variables and in norv-trace's man page, so that adding a setting to the
// manager without its documentation fails here.
#include "NamedRows.h"

#include <pelmbaseutil/DebugMgrControl.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace norv::testing
{
namespace
{

// A document, and the lines that begin the entry of a variable there, with
// {} for its name: each line whole, so that a variable whose name begins
// another's, or that is only mentioned in passing, has no entry.
struct DocumentCase
{
    const char *name;
    const char *path;
    std::vector<std::string> entry;
};

const DocumentCase DocumentCases[] = {
    // A row of the table of variables: "| `NORV_TRACE_FOLDER` | ...".
    {"Readme", NORV_README, {"| `{}` |"}},
    // A tagged paragraph: ".TP" then ".B NORV_TRACE_FOLDER".
    {"ManPage", NORV_MAN_PAGE, {".TP", ".B {}"}},
};

std::string Filled(std::string pattern, const std::string &variable)
{
    const std::size_t at = pattern.find("{}");
    return at == std::string::npos ? pattern : pattern.replace(at, 2, variable);
}

// True when lines hold the entry's lines one after another, the first
// starting a line ("| `X` | ...") and the others whole.
bool HasEntry(const std::vector<std::string> &lines, const std::vector<std::string> &entry,
              const std::string &variable)
{
    for (std::size_t at = 0; at + entry.size() <= lines.size(); ++at)
    {
        bool matches = lines[at].rfind(Filled(entry[0], variable), 0) == 0;
        for (std::size_t i = 1; matches && i < entry.size(); ++i)
        {
            matches = lines[at + i] == Filled(entry[i], variable);
        }
        if (matches)
        {
            return true;
        }
    }
    return false;
}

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
        EXPECT_TRUE(HasEntry(lines, GetParam().entry, setting.variable))
            << GetParam().path << " has no entry for " << setting.variable;
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, SettingsDocumentedTest, ::testing::ValuesIn(DocumentCases),
                         RowName());

} // namespace
} // namespace norv::testing

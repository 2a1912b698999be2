// docs/deployment.md quotes the configurations that examples/rsyslog ships,
// and the tests run, whole: each file's quote is the fenced block after the
// line "<!-- quoted from FILE -->", and is the file byte for byte.
#include "NamedRows.h"
#include "ShippedFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace norv::testing
{
namespace
{

struct QuotedFile
{
    const char *name;
    const char *file;
};

const QuotedFile QuotedFiles[] = {
    {"LocalTier", "examples/rsyslog/local.conf"},
    {"CentralTier", "examples/rsyslog/central.conf"},
};

// The fenced block after the marker that names file; empty when there is none.
std::string QuoteOf(const std::string &document, const std::string &file)
{
    const std::string marker = "<!-- quoted from " + file + " -->\n";
    const std::size_t at = document.find(marker);
    if (at == std::string::npos)
    {
        return "";
    }
    const std::size_t fence = document.find("```", at + marker.size());
    const std::size_t begin = document.find('\n', fence);
    const std::size_t end = document.find("\n```", begin);
    if (fence != at + marker.size() || begin == std::string::npos || end == std::string::npos)
    {
        return "";
    }
    return document.substr(begin + 1, end - begin);
}

using DeploymentDocTest = WithParam<::testing::Test, QuotedFile>;

TEST_P(DeploymentDocTest, QuotesTheShippedFileWhole)
{
    const std::filesystem::path source = NORV_SOURCE_DIR;
    const std::string quote =
        QuoteOf(ReadShippedFile(source / "docs/deployment.md"), GetParam().file);
    ASSERT_FALSE(quote.empty()) << "docs/deployment.md quotes no " << GetParam().file;
    EXPECT_EQ(quote, ReadShippedFile(source / GetParam().file));
}

INSTANTIATE_TEST_SUITE_P(Deployment, DeploymentDocTest, ::testing::ValuesIn(QuotedFiles),
                         RowName());

} // namespace
} // namespace norv::testing

// The fixture of the manager's tests. The manager is one per process, so each
// test starts from a shut-down manager and shuts it down again at the end. It
// gives each test a fresh folder holding the default destination file
// "default.log" and the file-module folder "modules".
#ifndef PELMBASEUTIL_TESTS_MANAGERTEST_H
#define PELMBASEUTIL_TESTS_MANAGERTEST_H

#include "RowName.h"
#include "TempFolder.h"
#include "TraceLines.h"

#include "pelmbaseutil/DebugMgrControl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pelmbaseutil::tests
{

using norv::testing::EntryNames;
using norv::testing::ParseTraceLines;
using norv::testing::ReadLines;
using norv::testing::ReadTraceLines;
using norv::testing::RowName;
using norv::testing::SplitLines;
using norv::testing::TempFolder;
using norv::testing::TraceLine;

// Matches a TraceLine whose text is text.
inline auto HasText(const std::string &text)
{
    return ::testing::Field(&TraceLine::text, text);
}

class ManagerTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    static PelmDebugMgr &Manager() { return *PelmDebugMgr::Instance(); }

    // Destination File at DefaultFile(), file modules in ModulesFolder().
    DebugMgrOptions FileOptions() const;

    const std::filesystem::path &Root() const { return root_.Path(); }
    std::filesystem::path DefaultFile() const { return Root() / "default.log"; }
    std::filesystem::path ModulesFolder() const { return Root() / "modules"; }
    std::filesystem::path ModuleFile(std::string_view fileModule) const;

    // The lines written so far (flushed first when the manager is running).
    std::vector<TraceLine> DefaultLines() const;
    std::vector<TraceLine> ModuleLines(std::string_view fileModule) const;

    static bool Trace(const std::string &sender, PelmLogLevel level, const char *text);
    static bool AppTrace(const std::string &sender, PelmLogLevel level, const char *text,
                         const std::string &fileModule);

    // A registry key no other test, and no other run of this test in the same
    // process, uses. The registry outlives every test.
    std::string UniqueKey(std::string_view suffix) const;

private:
    TempFolder root_;
    int run_ = 0;
};

} // namespace pelmbaseutil::tests

#endif

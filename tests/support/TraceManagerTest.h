// The fixture of every test that drives the trace manager, directly or
// through kits. The manager is one per process, so each test starts from a
// shut-down manager and shuts it down again at the end. Each test has a fresh
// folder of its own, Root(), which holds the default destination file
// "default.log" and the file-module folder "modules".
//
// StartManager() starts the manager with Options(). A test that needs other
// options changes a copy of Options() and passes it to StartManager(options);
// a fixture derived for a whole suite overrides Options().
#ifndef NORV_TESTS_TRACEMANAGERTEST_H
#define NORV_TESTS_TRACEMANAGERTEST_H

#include "TempFolder.h"
#include "TraceLines.h"

#include "pelmbaseutil/DebugMgrControl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace norv::testing
{

// The trace manager's start-up API, which these tests drive.
using pelmbaseutil::DebugMgrOptions;
using pelmbaseutil::FlushDebugMgr;
using pelmbaseutil::InitDebugMgr;
using pelmbaseutil::ShutdownDebugMgr;
using pelmbaseutil::TraceDestination;

// Matches a TraceLine whose text is text.
inline auto HasText(const std::string &text)
{
    return ::testing::Field(&TraceLine::text, text);
}

class TraceManagerTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    static PelmDebugMgr &Manager() { return *PelmDebugMgr::Instance(); }

    // Destination File at DefaultFile(), file modules in ModulesFolder(), the
    // rest as DebugMgrOptions has it.
    virtual DebugMgrOptions Options() const;

    // InitDebugMgr's result for Options(), or for options.
    bool StartManager() const;
    static bool StartManager(const DebugMgrOptions &options);

    const std::filesystem::path &Root() const { return rootFolder.Path(); }
    std::filesystem::path DefaultFile() const { return Root() / "default.log"; }
    std::filesystem::path ModulesFolder() const { return Root() / "modules"; }
    std::filesystem::path ModuleFile(std::string_view fileModule) const;
    // The mapped batch buffers in ModulesFolder().
    std::vector<std::filesystem::path> BufferFiles() const;

    // The lines written so far (flushed first when the manager is running).
    std::vector<TraceLine> DefaultLines() const;
    std::vector<TraceLine> ModuleLines(std::string_view fileModule) const;

    // The manager's Trace and AppTrace as the kit calls them.
    static bool Trace(const std::string &sender, PelmLogLevel level, const char *text);
    static bool AppTrace(const std::string &sender, PelmLogLevel level, const char *text,
                         const std::string &fileModule);

    // A registry key no other test, and no other run of this test in the same
    // process, uses. The registry outlives every test.
    std::string UniqueKey(std::string_view suffix) const;

private:
    TempFolder rootFolder;
    int runOfTest = 0;
};

} // namespace norv::testing

#endif

// The fixture of the integration tests: kits against the real manager writing
// real files in a folder of the test's own. The manager is one per process,
// so each test starts with it shut down and shuts it down again at the end.
#ifndef NORV_TESTS_INTEGRATION_KITWITHMANAGERTEST_H
#define NORV_TESTS_INTEGRATION_KITWITHMANAGERTEST_H

#include "TempFolder.h"
#include "TraceLines.h"

#include "pelmbaseutil/DebugMgrControl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace norv::testing
{

class KitWithManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pelmbaseutil::ShutdownDebugMgr();
        ASSERT_FALSE(PelmDebugMgr::Instance()->IsInit());
    }

    void TearDown() override { pelmbaseutil::ShutdownDebugMgr(); }

    // The default destination is the file DefaultDestinationFile(); file
    // modules are written in the test's folder. True when it started.
    bool StartManager() const
    {
        pelmbaseutil::DebugMgrOptions options;
        options.destination = pelmbaseutil::TraceDestination::File;
        options.destinationFile = DefaultDestinationFile().string();
        options.fileModuleFolder = folder.Path().string();
        return pelmbaseutil::InitDebugMgr(options);
    }

    std::filesystem::path DefaultDestinationFile() const
    {
        return folder.Path() / "default-destination.log";
    }

    std::filesystem::path FileModuleFile(const std::string &fileModule) const
    {
        return folder.Path() / (fileModule + ".log");
    }

    std::vector<TraceLine> DefaultDestinationLines() const
    {
        return ReadTraceLines(DefaultDestinationFile());
    }

    std::vector<TraceLine> FileModuleLines(const std::string &fileModule) const
    {
        return ReadTraceLines(FileModuleFile(fileModule));
    }

private:
    TempFolder folder;
};

} // namespace norv::testing

#endif

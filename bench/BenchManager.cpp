#include "BenchManager.h"

#include "debugmgr/PelmDebugMgr.h"
#include "pelmbaseutil/DebugMgrControl.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace norv::bench
{

const std::string &ScratchFolder()
{
    static const std::string folder = []
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "norv-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
        {
            throw std::runtime_error("cannot make a scratch folder from " + pattern);
        }
        return pattern;
    }();
    return folder;
}

void RemoveScratchFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(ScratchFolder(), ignored);
}

namespace
{

// The batch size the manager was started with.
std::size_t runningBatchBytes = 0;

void StartWithEmptyFiles(std::size_t batchBytes)
{
    StartManager(batchBytes);
    pelmbaseutil::FlushDebugMgr();
    // The files are open for appending, so writing goes on at their new end.
    for (const auto &entry : std::filesystem::directory_iterator(ScratchFolder()))
    {
        std::filesystem::resize_file(entry.path(), 0);
    }
}

} // namespace

void StartManager(std::size_t batchBytes)
{
    if (PelmDebugMgr::Instance()->IsInit())
    {
        if (runningBatchBytes == batchBytes)
        {
            return;
        }
        StopManager();
    }
    pelmbaseutil::DebugMgrOptions options;
    options.destination = pelmbaseutil::TraceDestination::Discard;
    options.file.folder = ScratchFolder();
    options.file.batchBytes = batchBytes;
    if (!pelmbaseutil::InitDebugMgr(options))
    {
        throw std::runtime_error("the trace manager did not start");
    }
    runningBatchBytes = batchBytes;
}

void StopManager()
{
    pelmbaseutil::ShutdownDebugMgr();
}

void ManagerRunning(const benchmark::State & /*state*/)
{
    StartWithEmptyFiles(0);
}

void ManagerBatching(const benchmark::State & /*state*/)
{
    StartWithEmptyFiles(BatchBytes);
}

void ManagerStopped(const benchmark::State & /*state*/)
{
    StopManager();
}

} // namespace norv::bench

/*
 * Brings the process-wide trace manager into the state a benchmark asks for, with its files in one
 * temporary folder. The setup callbacks that need it running go through StartWithEmptyFiles, which
 * starts the manager, flushes it and then truncates its files, while ManagerStopped only shuts it
 * down. The settings of the last start are remembered, so a repeated request with the same ones
 * keeps the running manager.
 */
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
        // mkdtemp replaces the X characters in place, so pattern then holds the real path. A throw
        // leaves the static unset, and the next call tries again.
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
    // With the error_code overload, a file that cannot be removed raises no exception.
    std::filesystem::remove_all(ScratchFolder(), ignored);
}

namespace
{

// The batch size and buffer kind the manager was started with.
std::size_t runningBatchBytes = 0;
pelmbaseutil::BatchBufferKind runningBuffer = pelmbaseutil::BatchBufferKind::Mapped;

void StartWithEmptyFiles(std::size_t batchBytes, pelmbaseutil::BatchBufferKind buffer)
{
    StartManager(batchBytes, buffer);
    // Flushed before truncating, so that lines still pending from an earlier run do not land in
    // the emptied files.
    pelmbaseutil::FlushDebugMgr();
    // The files are open for appending, so writing goes on at their new end.
    // Batch buffers (".<name>.log.<pid>.batch") are mapped: left as they are.
    for (const auto &entry : std::filesystem::directory_iterator(ScratchFolder()))
    {
        if (entry.path().filename().string().rfind('.', 0) != 0)
        {
            std::filesystem::resize_file(entry.path(), 0);
        }
    }
}

} // namespace

void StartManager(std::size_t batchBytes, pelmbaseutil::BatchBufferKind buffer)
{
    if (PelmDebugMgr::Instance()->IsInit())
    {
        if (runningBatchBytes == batchBytes && runningBuffer == buffer)
        {
            return;
        }
        StopManager();
    }
    pelmbaseutil::DebugMgrOptions options;
    options.destination = pelmbaseutil::TraceDestination::Discard;
    options.file.folder = ScratchFolder();
    options.file.batchBytes = batchBytes;
    options.file.batchBuffer = buffer;
    if (!pelmbaseutil::InitDebugMgr(options))
    {
        throw std::runtime_error("the trace manager did not start");
    }
    // Set only once the start has succeeded, so that they describe the manager that runs.
    runningBatchBytes = batchBytes;
    runningBuffer = buffer;
}

void StopManager()
{
    pelmbaseutil::ShutdownDebugMgr();
}

void ManagerRunning(const benchmark::State & /*state*/)
{
    StartWithEmptyFiles(0, pelmbaseutil::BatchBufferKind::Mapped);
}

void ManagerBatching(const benchmark::State & /*state*/)
{
    StartWithEmptyFiles(BatchBytes, pelmbaseutil::BatchBufferKind::Mapped);
}

void ManagerBatchingInMemory(const benchmark::State & /*state*/)
{
    StartWithEmptyFiles(BatchBytes, pelmbaseutil::BatchBufferKind::Memory);
}

void ManagerStopped(const benchmark::State & /*state*/)
{
    StopManager();
}

} // namespace norv::bench

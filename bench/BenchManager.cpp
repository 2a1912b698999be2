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

void StartManager()
{
    if (PelmDebugMgr::Instance()->IsInit())
    {
        return;
    }
    pelmbaseutil::DebugMgrOptions options;
    options.destination = pelmbaseutil::TraceDestination::Discard;
    options.fileModuleFolder = ScratchFolder();
    if (!pelmbaseutil::InitDebugMgr(options))
    {
        throw std::runtime_error("the trace manager did not start");
    }
}

void StopManager()
{
    pelmbaseutil::ShutdownDebugMgr();
}

void ManagerRunning(const benchmark::State & /*state*/)
{
    StartManager();
    pelmbaseutil::FlushDebugMgr();
    // The files are open for appending, so writing goes on at their new end.
    for (const auto &entry : std::filesystem::directory_iterator(ScratchFolder()))
    {
        std::filesystem::resize_file(entry.path(), 0);
    }
}

void ManagerStopped(const benchmark::State & /*state*/)
{
    StopManager();
}

} // namespace norv::bench

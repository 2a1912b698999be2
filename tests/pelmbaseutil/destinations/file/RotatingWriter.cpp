// A program that traces numbered lines into one file module and reopens its
// files when it gets SIGHUP, as a service under logrotate does: the
// logrotate test runs it.
//
//     rotating_writer <folder> <lines>
//
// Writes "line <n>" for n from 0 to <lines> - 1 to <folder>/rotated.log, one
// every millisecond, then shuts the manager down and exits with 0.
#include "pelmbaseutil/DebugMgrControl.h"

#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char **argv)
{
    if (argc != 3)
    {
        return 2;
    }
    pelmbaseutil::DebugMgrOptions options;
    options.destination = pelmbaseutil::TraceDestination::StandardError;
    options.file.folder = argv[1];
    const int lines = std::atoi(argv[2]);
    std::signal(SIGHUP, [](int) { pelmbaseutil::RequestReopenDebugMgr(); });
    if (!pelmbaseutil::InitDebugMgr(options))
    {
        return 1;
    }
    int failed = 0;
    for (int n = 0; n < lines; ++n)
    {
        const std::string text = "line " + std::to_string(n);
        if (!PelmDebugMgr::Instance()->AppTrace("Writer", PELM_LOG_INFO, text.c_str(), nullptr,
                                                false, false, "rotated"))
        {
            ++failed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    pelmbaseutil::ShutdownDebugMgr();
    return failed == 0 ? 0 : 3;
}

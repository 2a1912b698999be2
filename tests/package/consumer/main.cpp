// Uses the installed kit and stand-in manager; exits 0 when the held-back
// message and a direct one both reach the file module.
#include <norv/DebugKit.h>
#include <pelmbaseutil/DebugMgrControl.h>

#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: consumer <folder>\n";
        return 2;
    }
    const std::string folder = argv[1];
    {
        norv::CDebugKit kit("Consumer", "Main", "consumer");
        // No manager is initialised yet, so the kit has to hold this message until a later call
        // can deliver it.
        kit.Info("held back", "");

        pelmbaseutil::DebugMgrOptions options;
        // The default destination drops its lines, so only the file module's own file can bring
        // the count to 2.
        options.destination = pelmbaseutil::TraceDestination::Discard;
        options.fileModuleFolder = folder;
        if (!pelmbaseutil::InitDebugMgr(options))
        {
            std::cerr << "cannot initialise the manager\n";
            return 1;
        }
        kit.Info("delivered", "");
        pelmbaseutil::ShutdownDebugMgr();
    }

    // If the file was never written, the first getline fails, found stays 0 and the program exits
    // with 1.
    std::ifstream log(folder + "/consumer.log");
    std::string line;
    int found = 0;
    while (std::getline(log, line))
    {
        if (line.find("[Consumer Main] held back") != std::string::npos ||
            line.find("[Consumer Main] delivered") != std::string::npos)
        {
            ++found;
        }
    }
    std::cout << "consumer found " << found << " of 2 lines\n";
    return found == 2 ? 0 : 1;
}

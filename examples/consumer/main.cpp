// A component that traces through the kit, built against the installed
// package. It writes shop.log and audit.log into the folder it is given (the
// current folder by default).
#include <norv/DebugKit.h>
#include <pelmbaseutil/DebugMgrControl.h>

#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    const std::string folder = argc > 1 ? argv[1] : ".";

    // Module "Shop", sub-module "Orders"; traces that name no file module go
    // to shop.log.
    norv::CDebugKit kit("Shop", "Orders", "shop");
    kit.Info("starting", ""); // held back: the manager is not running yet

    pelmbaseutil::DebugMgrOptions options;
    options.file.folder = folder;
    if (!pelmbaseutil::InitDebugMgr(options))
    {
        std::cerr << "consumer: cannot start the trace manager\n";
        return 1;
    }
    kit.RunLog(2, "%d orders waiting", 3); // the held-back traces go first
    kit.WriteLog(norv::DirLogDefault, "cannot reach the ledger", 1, __FILE__, __LINE__, 111, "");
    kit.Error("payment refused", "audit"); // to audit.log
    pelmbaseutil::ShutdownDebugMgr();

    std::cout << "consumer: traces written to " << folder << "/shop.log and " << folder
              << "/audit.log\n";
    return 0;
}

// A walk through the debug kit: run it with a folder for the file modules,
// e.g. `norv_demo /tmp/traces`, and optionally a syslog target, e.g.
// `norv_demo /tmp/traces tcp:127.0.0.1:5514`, to which a second run of the
// manager sends its traces. What the story says is printed between "=="
// marks; the trace lines themselves come from the manager, on standard output,
// in the files it lists, or at the syslog collector.
#include <norv/DebugKit.h>
#include <pelmbaseutil/DebugMgrControl.h>
#include <pelmbaseutil/TraceFields.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

void Say(const char *story)
{
    std::printf("== %s\n", story);
}

// Each trace line ends in one line feed.
long CountLines(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return static_cast<long>(
        std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

// The second run: the default destination is the syslog collector at target,
// and file modules go to their files and to the collector too.
int SendToSyslog(const std::filesystem::path &folder, const char *target)
{
    std::printf("== 9. The manager starts again: default destination the syslog collector at "
                "%s, file modules to their files and to the collector.\n",
                target);
    pelmbaseutil::DebugMgrOptions options;
    options.destination = pelmbaseutil::TraceDestination::Syslog;
    options.syslog.target = target;
    options.syslog.appName = "norv_demo";
    options.file.moduleRoute = pelmbaseutil::FileModuleRoute::FileAndSyslog;
    options.file.folder = folder.string();
    if (!pelmbaseutil::InitDebugMgr(options))
    {
        std::fprintf(stderr, "the trace manager did not start with the syslog target %s\n", target);
        return 1;
    }
    norv::CDebugKit billing("Billing", "Invoices", "");
    norv::CDebugKit orders("Orders", "Intake", "orders");
    billing.Error("invoice 80 could not be priced", "");
    billing.Warn("invoice 81 priced twice", "");
    orders.Info("order 1004 received", "");
    billing.Info("a text with a line feed\nand a \"quote\" [in brackets]", "");
    constexpr std::uint64_t Sent = 4;

    Say("   The traces are queued and sent by the manager's syslog thread; the shut-down "
        "sends what is still queued.");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    pelmbaseutil::DestinationStats syslog;
    while (syslog.linesWritten < Sent && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const pelmbaseutil::DestinationStats &destination :
             pelmbaseutil::GetDebugMgrStats().destinations)
        {
            if (destination.destination.rfind("syslog ", 0) == 0)
            {
                syslog = destination;
            }
        }
    }
    pelmbaseutil::ShutdownDebugMgr();
    std::printf("   %llu messages sent to %s, %llu lost%s%s\n",
                static_cast<unsigned long long>(syslog.linesWritten), target,
                static_cast<unsigned long long>(syslog.linesLost),
                syslog.lastError.empty() ? "" : "; last error: ", syslog.lastError.c_str());
    return syslog.linesWritten == Sent ? 0 : 1;
}

const char *LevelText(PelmLogLevel level)
{
    return level == PELM_LOG_ERROR ? "error" : level == PELM_LOG_WARNING ? "warning" : "info";
}

// Two threads trace info lines into levels.log, Billing's and Orders', until
// each has sent 2000; once both are under way the level of Billing_* becomes
// warning. A trace that begins after SetTraceLevel returned (its thread saw
// the flag set after the call) says so in its text. Returns how many of
// Billing's did.
int TraceWhileTheLevelChanges()
{
    constexpr int kTraces = 2000;
    std::atomic<bool> changed{false};
    std::atomic<int> underWay{0};
    std::atomic<int> billingAfter{0};
    const auto trace = [&](norv::CDebugKit &kit, std::atomic<int> *after)
    {
        for (int i = 0; i < kTraces; ++i)
        {
            if (i == kTraces / 10)
            {
                underWay.fetch_add(1);
            }
            const bool isAfter = changed.load(std::memory_order_acquire);
            kit.Info(isAfter ? "traced after the change" : "traced before the change", "");
            if (isAfter && after != nullptr)
            {
                after->fetch_add(1);
            }
        }
    };
    norv::CDebugKit billing("Billing", "Invoices", "levels");
    norv::CDebugKit orders("Orders", "Intake", "levels");
    std::thread billingThread(trace, std::ref(billing), &billingAfter);
    std::thread ordersThread(trace, std::ref(orders), nullptr);
    while (underWay.load() < 2)
    {
        std::this_thread::yield();
    }
    pelmbaseutil::SetTraceLevel("Billing_*", PELM_LOG_WARNING);
    changed.store(true, std::memory_order_release);
    billingThread.join();
    ordersThread.join();
    billing.Warn("a warning still passes", "");
    return billingAfter.load();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 3)
    {
        std::fprintf(stderr, "usage: %s <folder for the file modules> [<syslog target>]\n",
                     argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    // The manager writes standard output with write(2), past stdio's buffer:
    // without a flush at each line end the story would come out after the
    // traces it tells of whenever standard output is a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);

    Say("1. Two kits are made before the trace manager is up: what they get is held back.");
    // Billing names no default file module, so its traces go to the manager's
    // default destination; Orders' go to the file module "orders".
    norv::CDebugKit billing("Billing", "Invoices", "");
    norv::CDebugKit orders("Orders", "Intake", "orders");
    billing.Error("invoice 77 could not be priced", "");
    billing.Info("invoice 78 priced", "");
    orders.Warn("order 1001 has no delivery date", "");
    Say("   Nothing has been written so far.");

    std::printf("== 2. The manager starts: default destination standard output, file modules "
                "in %s.\n",
                folder.string().c_str());
    pelmbaseutil::DebugMgrOptions options;
    options.destination = pelmbaseutil::TraceDestination::StandardOutput;
    options.file.folder = folder.string();
    if (!pelmbaseutil::InitDebugMgr(options))
    {
        std::fprintf(stderr, "the trace manager did not start\n");
        return 1;
    }

    Say("3. A kit's first message now writes its held ones first, oldest first, beginning "
        "with its \"has not inited\" line.");
    billing.Info("invoice 79 priced: the first message since the start", "");
    Say("   Orders' held messages go to orders.log, with its first one since the start.");
    orders.Info("order 1002 received: the first message since the start", "");

    Say("4. Every entry point, at every level it takes, to the default destination.");
    norv::CDebugKit demo("Demo", "EntryPoints", "");
    // A std::string as the last argument picks the ready-string RunLog; a
    // string literal there would be taken for a format.
    const std::string noFileModule;
    demo.Error("Error always sends at error level", "");
    demo.Warn("Warn always sends at warning level", "");
    demo.Info("Info always sends at information level", "");
    for (const char level : {char{1}, char{2}, char{3}})
    {
        demo.RunLog(level, "RunLog with a format, level code %d", level);
        demo.RunLog("RunLog with a ready string", level, noFileModule);
        demo.WriteLog(norv::DirLogDefault, "WriteLog adds where it was called from", level,
                      __FILE__, __LINE__, 0, "");
    }
    demo.WriteLog(norv::DirLogDefault, "WriteLog with an error code", 1, __FILE__, __LINE__, 13,
                  "");
    Say("   The RunLog form that names a file module writes to audit.log, at each level.");
    for (const char level : {char{1}, char{2}, char{3}})
    {
        demo.RunLog("audit", level, "RunLog with a file module, level code %d", level);
    }

    Say("5. A message that names no file module goes to the kit's default one (orders.log); "
        "one that names a file module goes there (audit.log).");
    orders.Info("order 1003 received", "");
    orders.Error("order 1003 failed its credit check", "audit");

    Say("6. Four threads trace through one kit at once, each five lines to workers.log and one "
        "to the default destination, each line with its thread's context field \"worker\".");
    norv::CDebugKit pool("Pool", "Workers", "");
    std::vector<std::thread> threads;
    for (int worker = 1; worker <= 4; ++worker)
    {
        threads.emplace_back(
            [&pool, worker]
            {
                const pelmbaseutil::ScopedTraceFields fields({{"worker", std::to_string(worker)}});
                for (int step = 1; step <= 5; ++step)
                {
                    pool.RunLog("workers", 3, "worker %d, step %d", worker, step);
                }
                pool.RunLog(2, "worker %d done", worker);
            });
    }
    for (std::thread &thread : threads)
    {
        thread.join();
    }

    Say("7. Levels per sub-module, changed while threads trace: Billing and Orders each trace "
        "2000 info lines to levels.log from a thread of their own; meanwhile the level of "
        "Billing_* becomes warning.");
    const int dropped = TraceWhileTheLevelChanges();
    std::printf("   Billing_Invoices is now at %s, Orders_Intake at %s; %d of Billing's traces "
                "began after the change and were dropped.\n",
                LevelText(pelmbaseutil::GetTraceLevel("Billing_Invoices")),
                LevelText(pelmbaseutil::GetTraceLevel("Orders_Intake")), dropped);
    Say("   levels.log holds none of them, and every one of Orders'.");

    Say("8. The manager shuts down, writing out what it still buffers. The file modules:");
    pelmbaseutil::ShutdownDebugMgr();
    std::set<std::filesystem::path> files;
    for (const std::filesystem::directory_entry &entry :
         std::filesystem::directory_iterator(folder))
    {
        if (entry.path().extension() == ".log")
        {
            files.insert(entry.path());
        }
    }
    for (const std::filesystem::path &file : files)
    {
        std::printf("   %ld lines in %s\n", CountLines(file), file.string().c_str());
    }
    return argc == 3 ? SendToSyslog(folder, argv[2]) : 0;
}

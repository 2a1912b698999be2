/*
 * Owns one rsyslogd for the whole process and reads off what it has done. The accessors reach it
 * through TheCollector, so whichever is called first starts it. Received lines come from its
 * output file and CPU time from /proc, while the sent and lost counts come from the trace manager
 * in this process.
 */
#include "SyslogCollector.h"

#include "pelmbaseutil/DebugMgrControl.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace norv::bench
{

namespace
{

struct Collector
{
    Collector() : folder(MakeFolder()), certificates(MakeCertificates(folder)), daemon(folder)
    {
        daemon.ListenWithTls(
            testing::RsyslogTlsListener{certificates.Server(), certificates.CaFile(), false});
        daemon.ListenWithRelp(testing::RsyslogRelpListener{});
        daemon.Start();
    }
    ~Collector()
    {
        daemon.Stop();
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    static std::filesystem::path MakeFolder()
    {
        // mkdtemp overwrites the six X's in place, so pattern holds the real path afterwards.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "norv-bench-rsyslogd-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
        {
            throw std::runtime_error("cannot make a scratch folder from " + pattern);
        }
        return pattern;
    }

    static testing::TestCertificates MakeCertificates(const std::filesystem::path &folder)
    {
        std::filesystem::create_directories(folder / "certificates");
        return testing::TestCertificates(folder / "certificates");
    }

    // Members are built in this order: the certificates are made inside folder, and the daemon
    // takes it too.
    std::filesystem::path folder;
    testing::TestCertificates certificates;
    testing::RsyslogDaemon daemon;
};

Collector &TheCollector()
{
    // Built on the first call and destroyed at process exit; if the constructor throws, the next
    // call tries again.
    static Collector collector;
    return collector;
}

} // namespace

testing::RsyslogDaemon &SyslogCollector()
{
    return TheCollector().daemon;
}

std::string CollectorCaFile()
{
    return TheCollector().certificates.CaFile().string();
}

void EmptyCollectedFile()
{
    // resize_file throws when the file is missing, as it may be before the first line arrives.
    if (std::filesystem::exists(SyslogCollector().ReceivedFile()))
    {
        std::filesystem::resize_file(SyslogCollector().ReceivedFile(), 0);
    }
}

// Rereads the whole file on each call and counts newlines, so a half-written last line is left
// out.
std::uint64_t CollectedLines()
{
    std::ifstream in(SyslogCollector().ReceivedFile(), std::ios::binary);
    return static_cast<std::uint64_t>(
        std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

// For "812 (rsyslogd) S 1 ...", reading starts at S, field 3. A utime of 250 and a stime of 50 at
// 100 ticks a second give 3.0 seconds.
double CollectorCpuSeconds()
{
    std::ifstream in("/proc/" + std::to_string(SyslogCollector().Pid()) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command's name, which ends with the last ')': the
    // state is the third field, utime the 14th and stime the 15th.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number)
    {
        if (number >= 14)
        {
            ticks += std::stod(field);
        }
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

SyslogCounts CurrentSyslogCounts()
{
    for (const pelmbaseutil::DestinationStats &destination :
         pelmbaseutil::GetDebugMgrStats().destinations)
    {
        // rfind from position 0 is a prefix test. Without such a row, both counts are zero.
        if (destination.destination.rfind("syslog ", 0) == 0)
        {
            return SyslogCounts{destination.linesWritten, destination.linesLost};
        }
    }
    return SyslogCounts{};
}

} // namespace norv::bench

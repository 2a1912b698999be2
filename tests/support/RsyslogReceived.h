// Reading back what the test's rsyslogd wrote (RsyslogDaemon.h): one JSON
// object per line, with the fields rsyslogd parsed out of each message and the
// raw message as it arrived, so that tests compare it byte for byte.
#ifndef NORV_TESTS_RSYSLOGRECEIVED_H
#define NORV_TESTS_RSYSLOGRECEIVED_H

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace norv::testing
{

struct RsyslogMessage
{
    std::string pri;
    std::string appName;
    // What rsyslogd made of the tag of a message in the local form of
    // syslog(3) ("shop[4711]:"): the tag, and its program name ("shop").
    std::string programName;
    std::string tag;
    // The PROCID, or the process id of the local form's tag.
    std::string procId;
    std::string structuredData;
    std::string msg;
    // The message as received: a datagram, or a TCP frame less its length.
    std::string raw;
};

// The template that writes what ParseRsyslogLine reads, in rsyslog's
// configuration language, named name.
std::string RsyslogTemplate(std::string_view name);

// One line written through the template; throws std::runtime_error for any
// other line.
RsyslogMessage ParseRsyslogLine(std::string_view line);

// The whole lines of a file (a last line still being written is left out);
// no file gives none.
std::vector<RsyslogMessage> ReadRsyslogFile(const std::filesystem::path &file);

} // namespace norv::testing

#endif

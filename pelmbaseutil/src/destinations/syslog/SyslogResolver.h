// Name lookups for the syslog client's sending thread, on a thread of their
// own: getaddrinfo cannot be interrupted and takes as long as the resolver's
// own time-outs (resolv.conf), which no shut-down bound may have to wait for.
// A lookup that the stop time or the limit cuts short is left to finish on
// its thread, which then frees its result; the next Resolve waits for that
// same lookup rather than start another, so a resolver that never answers
// costs one thread, not one per attempt.
#ifndef PELMBASEUTIL_SYSLOG_SYSLOGRESOLVER_H
#define PELMBASEUTIL_SYSLOG_SYSLOGRESOLVER_H

#include <chrono>
#include <memory>
#include <string>

#include <netdb.h>

namespace pelmbaseutil
{

// SyslogConnection.h.
class SyslogStopTime;

struct AddressListDeleter
{
    void operator()(addrinfo *list) const { freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListDeleter>;

class SyslogResolver
{
public:
    SyslogResolver() = default;
    SyslogResolver(const SyslogResolver &) = delete;
    SyslogResolver &operator=(const SyslogResolver &) = delete;

    // The addresses of host and port (a number) for sockets of socketType, or
    // null with the reason in error: the lookup failed, or the limit or the
    // stop time came first.
    AddressList Resolve(const std::string &host, const std::string &port, int socketType,
                        std::chrono::steady_clock::time_point limit, const SyslogStopTime &stop,
                        std::string &error);

private:
    struct Lookup;

    // The lookup still running when its last Resolve gave up, or null.
    std::shared_ptr<Lookup> pending_;
};

} // namespace pelmbaseutil

#endif

// A syslog collector of a test's own on a unix datagram socket at a path in
// the test's folder: there exactly while the object lives, so that a test can
// make the collector come and go at once, without a daemon's start-up time.
#ifndef NORV_TESTS_UNIXDATAGRAMCOLLECTOR_H
#define NORV_TESTS_UNIXDATAGRAMCOLLECTOR_H

#include <chrono>
#include <filesystem>
#include <string>

namespace norv::testing
{

class UnixDatagramCollector
{
public:
    explicit UnixDatagramCollector(const std::filesystem::path &at);
    // Closes the socket and removes its path.
    ~UnixDatagramCollector();
    UnixDatagramCollector(const UnixDatagramCollector &) = delete;
    UnixDatagramCollector &operator=(const UnixDatagramCollector &) = delete;

    // False when the socket could not be bound at the path.
    bool IsBound() const { return bound; }

    // The next datagram, or empty when none came within patience.
    std::string Receive(std::chrono::milliseconds patience = std::chrono::minutes(1)) const;

private:
    std::filesystem::path path;
    int fd = -1;
    bool bound = false;
};

} // namespace norv::testing

#endif

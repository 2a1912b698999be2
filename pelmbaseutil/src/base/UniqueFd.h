// A file descriptor owned by one object and closed with it.
#ifndef PELMBASEUTIL_UNIQUEFD_H
#define PELMBASEUTIL_UNIQUEFD_H

#include <unistd.h>

#include <utility>

namespace pelmbaseutil
{

class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        if (this != &other)
        {
            Reset(std::exchange(other.fd_, -1));
        }
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }

    void Reset(int fd = -1)
    {
        if (fd_ >= 0)
        {
            // Not retried on EINTR: on Linux the descriptor is closed anyway.
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

} // namespace pelmbaseutil

#endif

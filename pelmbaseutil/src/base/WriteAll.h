// Writing bytes to a descriptor in as few write(2) calls as the kernel allows.
#ifndef PELMBASEUTIL_WRITEALL_H
#define PELMBASEUTIL_WRITEALL_H

#include <cstddef>

namespace pelmbaseutil
{

// What a write to a descriptor whose reader has gone raises: SIGPIPE, which
// ends a process that has not ignored it, unless the write keeps it back.
enum class BrokenPipeRisk
{
    // A regular file, terminal or device: no SIGPIPE.
    None,
    // A pipe or FIFO.
    Pipe,
    Socket
};

// Of fd as it is now.
BrokenPipeRisk BrokenPipeRiskOf(int fd);

// Writes size bytes of data to fd, again after a short write or EINTR, until
// all are written or a write fails. Returns how many bytes were written;
// error is 0 when all were, else the errno of the failed write. On a file
// opened with O_APPEND a single write(2) puts all its bytes at the end in one
// piece, so a line written by one call never tears with another writer's.
//
// With risk Pipe or Socket, a reader that has gone makes the write fail with
// EPIPE and raises no SIGPIPE: a socket is written with MSG_NOSIGNAL, a pipe
// with SIGPIPE blocked in the calling thread, and the SIGPIPE that the write
// raised is taken back before the mask is restored; one that was pending
// before stays pending.
std::size_t WriteAll(int fd, const char *data, std::size_t size, int &error,
                     BrokenPipeRisk risk = BrokenPipeRisk::None);

} // namespace pelmbaseutil

#endif

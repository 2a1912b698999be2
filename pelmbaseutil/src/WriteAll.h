// Writing bytes to a descriptor in as few write(2) calls as the kernel allows.
#ifndef PELMBASEUTIL_WRITEALL_H
#define PELMBASEUTIL_WRITEALL_H

#include <cstddef>

namespace pelmbaseutil
{

// Writes size bytes of data to fd, again after a short write or EINTR, until
// all are written or a write fails. Returns how many bytes were written;
// error is 0 when all were, else the errno of the failed write. On a file
// opened with O_APPEND a single write(2) puts all its bytes at the end in one
// piece, so a line written by one call never tears with another writer's.
std::size_t WriteAll(int fd, const char *data, std::size_t size, int &error);

} // namespace pelmbaseutil

#endif

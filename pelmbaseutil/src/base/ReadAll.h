// Reading a descriptor, again after EINTR: the one loop that the settings
// file and norv-trace's standard input share.
#ifndef PELMBASEUTIL_READALL_H
#define PELMBASEUTIL_READALL_H

#include <cstddef>

namespace pelmbaseutil
{

// One read(2) of at most size bytes into data, again after EINTR. Returns
// how many bytes it read, 0 at the end; error is 0 unless the read failed,
// else its errno (and 0 is returned).
std::size_t ReadSome(int fd, char *data, std::size_t size, int &error);

// Reads until size bytes are in data, the end is reached or a read fails.
// Returns how many bytes it read; error as for ReadSome.
std::size_t ReadAll(int fd, char *data, std::size_t size, int &error);

} // namespace pelmbaseutil

#endif

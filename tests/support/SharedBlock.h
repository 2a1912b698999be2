// A value shared with forked children: made before the fork, written by the
// child, read by the parent while the child runs or after it is gone.
#ifndef NORV_TESTS_SHAREDBLOCK_H
#define NORV_TESTS_SHAREDBLOCK_H

#include <sys/mman.h>

#include <new>

namespace norv::testing
{

template <typename T>
class SharedBlock
{
public:
    SharedBlock()
        : block_(static_cast<T *>(::mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE,
                                         MAP_SHARED | MAP_ANONYMOUS, -1, 0)))
    {
        new (block_) T();
    }
    ~SharedBlock() { ::munmap(block_, sizeof(T)); }
    SharedBlock(const SharedBlock &) = delete;
    SharedBlock &operator=(const SharedBlock &) = delete;
    T &operator*() const { return *block_; }
    T *operator->() const { return block_; }

private:
    T *block_;
};

} // namespace norv::testing

#endif

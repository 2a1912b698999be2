// A lock, condition or thread handle that the child of a fork can make
// usable again.
#ifndef PELMBASEUTIL_FORKSAFE_H
#define PELMBASEUTIL_FORKSAFE_H

#include <new>

namespace pelmbaseutil
{

// After fork() the child has one thread, but every mutex and condition keeps
// the state it had in the parent: a mutex that another thread held at that
// moment stays locked for ever in the child. The child's fork handler gives
// each such object a fresh state. The old state is not destroyed: nothing in
// the child can still be waiting on it, and destroying a held mutex is what
// must not happen. Likewise a thread handle of the parent names a thread that
// does not exist in the child: it can neither be joined nor destroyed there.
template <typename Synchronisation>
class ForkSafe
{
public:
    ForkSafe() { new (&storage_) Synchronisation; }
    ~ForkSafe() { Get().~Synchronisation(); }
    ForkSafe(const ForkSafe &) = delete;
    ForkSafe &operator=(const ForkSafe &) = delete;

    Synchronisation &Get() { return *std::launder(reinterpret_cast<Synchronisation *>(&storage_)); }

    // Only in the child of a fork, before any other thread exists there.
    void ResetAfterFork() { new (&storage_) Synchronisation; }

private:
    alignas(Synchronisation) unsigned char storage_[sizeof(Synchronisation)];
};

} // namespace pelmbaseutil

#endif

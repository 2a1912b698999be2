#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local std::uint64_t allocationsOnThisThread = 0;

void *CountedAllocation(std::size_t size)
{
    ++allocationsOnThisThread;
    // malloc(0) may return null; operator new must return a unique pointer.
    if (void *memory = std::malloc(size == 0 ? 1 : size))
    {
        return memory;
    }
    throw std::bad_alloc();
}

void *NothrowCountedAllocation(std::size_t size) noexcept
{
    ++allocationsOnThisThread;
    return std::malloc(size == 0 ? 1 : size);
}
} // namespace

namespace norv::bench
{

std::uint64_t AllocationsOnThisThread()
{
    return allocationsOnThisThread;
}

} // namespace norv::bench

// Every unaligned form is replaced, so that whatever allocates with one of
// them (std::string, std::vector, ACE's nothrow new) frees through a matching
// one, also under a sanitizer that defines its own. The shared libraries (the
// kit, the trace manager, spdlog) reach these definitions through the dynamic
// linker. Over-aligned allocations are not counted.
void *operator new(std::size_t size)
{
    return CountedAllocation(size);
}

void *operator new[](std::size_t size)
{
    return CountedAllocation(size);
}

void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return NothrowCountedAllocation(size);
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    return NothrowCountedAllocation(size);
}

void operator delete(void *memory) noexcept
{
    std::free(memory);
}

void operator delete[](void *memory) noexcept
{
    std::free(memory);
}

void operator delete(void *memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete[](void *memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete(void *memory, const std::nothrow_t &) noexcept
{
    std::free(memory);
}

void operator delete[](void *memory, const std::nothrow_t &) noexcept
{
    std::free(memory);
}

#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local std::size_t threadAllocations = 0;
thread_local int countingDepth = 0;

void* countedAllocate (std::size_t size, std::size_t alignment = 0) noexcept
{
    if (countingDepth > 0)
        ++threadAllocations;

    if (size == 0)
        size = 1;

    if (alignment <= alignof (std::max_align_t))
        return std::malloc (size);

    return std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment);
}

void* countedAllocateOrThrow (std::size_t size, std::size_t alignment = 0)
{
    if (void* p = countedAllocate (size, alignment))
        return p;

    throw std::bad_alloc();
}
} // namespace

// Every form of the global allocation functions is replaced, so that memory from any of them is
// released by the matching replacement (the sanitizers check that pairs match).
void* operator new (std::size_t size) { return countedAllocateOrThrow (size); }
void* operator new[] (std::size_t size) { return countedAllocateOrThrow (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return countedAllocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return countedAllocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return countedAllocateOrThrow (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return countedAllocateOrThrow (size, (std::size_t) a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return countedAllocate (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return countedAllocate (size, (std::size_t) a); }

void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }

namespace testsupport
{
ScopedAllocationCounter::ScopedAllocationCounter() : startCount (threadAllocations) { ++countingDepth; }
ScopedAllocationCounter::~ScopedAllocationCounter() { --countingDepth; }
std::size_t ScopedAllocationCounter::allocations() const { return threadAllocations - startCount; }
} // namespace testsupport

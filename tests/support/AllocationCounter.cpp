/*
 * Replaces the global new and delete so that each allocation a thread makes while one of its
 * ScopedAllocationCounter objects is open adds one to that thread's count. Every form allocates
 * with malloc and frees with free. A counter remembers the count when it is constructed and
 * reports the difference. Nesting counters only raises the depth, so an inner counter's
 * allocations also show in the outer one's.
 */
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local std::size_t threadAllocations = 0;
thread_local int countingDepth = 0;

void* countedAllocate (std::size_t size)
{
    if (countingDepth > 0)
        ++threadAllocations;

    // A zero-byte request still gets a distinct block, and a failed allocation throws rather than
    // returning null.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return countedAllocate (size); }
void* operator new[] (std::size_t size) { return countedAllocate (size); }
// The library's nothrow forms (std::stable_sort's temporary buffer uses them) must come from the
// same allocator as the deletes below.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { try { return countedAllocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { try { return countedAllocate (size); } catch (...) { return nullptr; } }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

namespace testsupport
{
ScopedAllocationCounter::ScopedAllocationCounter() : startCount (threadAllocations) { ++countingDepth; }
ScopedAllocationCounter::~ScopedAllocationCounter() { --countingDepth; }
std::size_t ScopedAllocationCounter::allocations() const { return threadAllocations - startCount; }
} // namespace testsupport

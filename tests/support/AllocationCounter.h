#pragma once

#include <cstddef>

// Counts heap allocations made by the calling thread while a scope is open. The test executable
// that includes AllocationCounter.cpp replaces the global operator new to do the counting.
namespace testsupport
{
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    std::size_t allocations() const;

private:
    std::size_t startCount;
};
} // namespace testsupport

// The replaced operator new and delete, in a library of their own so that no
// caller's translation unit sees malloc and free behind new and delete.
#include "allocationwatch.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<uint64_t> s_allocations{0};
std::atomic<bool> s_watching{false};
std::atomic<size_t> s_largest{0};
} // namespace

void* operator new(std::size_t size)
{
    s_allocations.fetch_add(1, std::memory_order_relaxed);
    if (s_watching.load(std::memory_order_relaxed))
    {
        size_t largest = s_largest.load(std::memory_order_relaxed);
        while (size > largest && !s_largest.compare_exchange_weak(largest, size, std::memory_order_relaxed))
        {
        }
    }
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
// The non-throwing forms too: their memory reaches the delete above.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return operator new(size);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace OrvTest
{
uint64_t AllocationCount()
{
    return s_allocations.load(std::memory_order_relaxed);
}

void StartWatchingAllocations()
{
    s_largest = 0;
    s_watching = true;
}

size_t StopWatchingAllocations()
{
    s_watching = false;
    return s_largest;
}
} // namespace OrvTest

// The replaced operator new and delete of the test binary, in a file of
// their own so that no caller sees malloc and free behind new and delete.
#include "allocationcounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<bool> s_counting{false};
std::atomic<long> s_allocations{0};
} // namespace

void* operator new(std::size_t size)
{
    if (s_counting.load(std::memory_order_relaxed))
        s_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return operator new(size);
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

namespace GuiTest
{
void StartCountingAllocations()
{
    s_allocations = 0;
    s_counting = true;
}

long StopCountingAllocations()
{
    s_counting = false;
    return s_allocations;
}
} // namespace GuiTest

#pragma once

#include <cstddef>
#include <cstdint>

// The binary that links orv_allocationwatch has its operator new replaced
// (allocationwatch.cpp): every call is counted, and the largest request made
// between Start and Stop is kept. For tests and benchmarks that show how much
// a path allocates.
namespace OrvTest
{
// Calls of operator new since the process started.
uint64_t AllocationCount();
void StartWatchingAllocations();
// The largest single request since Start.
size_t StopWatchingAllocations();
} // namespace OrvTest

#pragma once

#include <cstddef>

// The largest single operator new request of the test binary between Start
// and Stop (allocationwatch.cpp replaces operator new).
namespace StateSyncTest
{
void StartWatchingAllocations();
size_t StopWatchingAllocations();
} // namespace StateSyncTest

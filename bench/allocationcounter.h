#pragma once

#include <cstdint>

// Every operator new of a benchmark that links orv_benchallocations is
// counted, so a benchmark can show how many allocations its hot path makes
// once warmed up.
namespace OrvBench
{
uint64_t AllocationCount();
} // namespace OrvBench

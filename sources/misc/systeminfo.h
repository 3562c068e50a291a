#pragma once

#include <cstdint>
#include <string>

// A snapshot of the machine's memory, in bytes (the load in percent).
struct MemoryStatus
{
    uint64_t memoryLoad = 0;
    uint64_t totalPhys = 0;
    uint64_t availPhys = 0;
    uint64_t totalPageFile = 0;
    uint64_t availPageFile = 0;
    uint64_t totalVirtual = 0;
    uint64_t availVirtual = 0;
    uint64_t availExtendedVirtual = 0;
};

// The process's current folder; empty when it cannot be read.
std::string GetWorkingDirectory();
// From /proc/meminfo and /proc/self/status. Page file means the kernel's
// commit limit; virtual means this process's address space.
MemoryStatus GetSystemMemoryStatus();
// Bytes of private memory the process holds (anonymous resident plus swapped).
uint64_t GetProcessWorkingSetSize();

#pragma once

namespace QX
{
// Video memory of the current context, in KiB: the NVIDIA query
// (GL_NVX_gpu_memory_info), else the ATI one (GL_ATI_meminfo, whose free
// texture memory stands for all three figures), else the budget in the
// configuration variable "videoMemoryBudgetKB" (1 GiB when it is not
// positive), so that the engine never plans with 0.
struct VideoMemoryInfo
{
    enum Source
    {
        NvidiaQuery,
        AtiQuery,
        ConfiguredBudget,
    };
    Source source = ConfiguredBudget;
    int dedicatedKB = 0;
    int totalAvailableKB = 0;
    int currentAvailableKB = 0;
};

// Needs a current context.
VideoMemoryInfo QueryVideoMemory();

constexpr int k_defaultVideoMemoryBudgetKB = 1024 * 1024;
} // namespace QX

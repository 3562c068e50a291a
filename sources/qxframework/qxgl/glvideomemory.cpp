/*
 * Asks the driver's memory extensions in turn, falls back to a configured budget, and records in
 * source where the figures came from.
 */
#include "qxframework/qxgl/glvideomemory.h"

#include <epoxy/gl.h>

#include "configsettings/configmanager.h"
#include "qxframework/qxgl/glcapabilities.h"

namespace QX
{
VideoMemoryInfo QueryVideoMemory()
{
    VideoMemoryInfo info;
    if (CheckExtension("GL_NVX_gpu_memory_info"))
    {
        info.source = VideoMemoryInfo::NvidiaQuery;
        glGetIntegerv(GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX, &info.dedicatedKB);
        glGetIntegerv(GL_GPU_MEMORY_INFO_TOTAL_AVAILABLE_MEMORY_NVX, &info.totalAvailableKB);
        glGetIntegerv(GL_GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX, &info.currentAvailableKB);
        return info;
    }
    if (CheckExtension("GL_ATI_meminfo"))
    {
        // Total free, largest free block, total and largest free auxiliary memory.
        GLint free[4] = {0, 0, 0, 0};
        // This query writes four integers, so the array needs all four places although only the
        // first is used.
        glGetIntegerv(GL_TEXTURE_FREE_MEMORY_ATI, free);
        info.source = VideoMemoryInfo::AtiQuery;
        info.dedicatedKB = info.totalAvailableKB = info.currentAvailableKB = free[0];
        return info;
    }
    int budget = ConfigManager::GetIntVariable("videoMemoryBudgetKB");
    // A setting of 524288 is reported as it is in all three fields, while 0 or -1 becomes 1048576.
    if (budget <= 0)
        budget = k_defaultVideoMemoryBudgetKB;
    info.source = VideoMemoryInfo::ConfiguredBudget;
    info.dedicatedKB = info.totalAvailableKB = info.currentAvailableKB = budget;
    return info;
}
} // namespace QX

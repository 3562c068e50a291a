#pragma once

// A project of 16-bit blocks written by the project writer, every voxel of
// node path holding path + 1: a volume of (side x 2^height)^3 voxels that
// streams like a converted one and shows which block landed where.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "projectfileio/project/index.h"
#include "projectfileio/project/projectio.h"

namespace OctreeTest
{
// The block file's path, or empty when a block was refused or the project
// did not finish.
inline std::string WriteConstantBlockProject(const std::string& parent, const std::string& name, int side,
                                             int height)
{
    ProjectIO::Project project = ProjectIO::CreateProject(parent, name);
    project.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, glm::ivec3(side), 1, height);
    const int nodes = static_cast<int>(ProjectIO::BlocksPerFrame(8, height));
    for (int path = 0; path < nodes; ++path)
    {
        Raster block = Raster::ConstructEmpty(Raster::R16, glm::ivec3(side));
        // One voxel, then copies of what is filled so far.
        const uint16_t value = static_cast<uint16_t>(path + 1);
        std::memcpy(block.GetData(), &value, 2);
        for (uint64_t filled = 2; filled < block.GetDataSize(); filled *= 2)
            std::memcpy(block.GetData() + filled, block.GetData(), std::min(filled, block.GetDataSize() - filled));
        const uint64_t w = block.GetDataSize();
        if (!project.AddBlock(block, 0, path, project.GetReserver().Reserve(2 * (w + w / 255) + 32), false))
            return std::string();
    }
    project.FinilizeConversion();
    return project.GetStatus() == ProjectIO::PS_CONVERSION_DONE ? parent + "/" + name + "/" + name + ".orv"
                                                               : std::string();
}
} // namespace OctreeTest

#pragma once

// An 8- or 16-bit or float volume of one to four channels written as a project of blocks by the project writer, for
// the drawing tests and benchmark: leaves hold the voxels, a parent every
// 2^k-th voxel of its region (k levels above the leaves).

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "projectfileio/project/index.h"
#include "projectfileio/project/projectio.h"

namespace OctreeTest
{
// voxels: x fastest, padded.x x padded.y x padded.z, at least block x
// 2^height a side. The block file's path, or empty when a block was refused
// or the project did not finish.
// Samples of sampleBytes (1, 2 or 4: floats) each, channels interleaved.
// With estimate the project stores its histogram estimate, as a conversion
// does; fill runs on the project before it is finished.
inline std::string WriteVolumeProject(const std::string& parent, const std::string& name, const void* voxels,
                                      int sampleBytes, int channels, const glm::ivec3& padded,
                                      const glm::ivec3& block, int height, bool estimate = false,
                                      const std::function<void(ProjectIO::Project&)>& fill = {})
{
    static const Raster::DataType k_types[3][4] = {{Raster::R8, Raster::RG8, Raster::RGB8, Raster::RGBA8},
                                                {Raster::R16, Raster::RG16, Raster::RGB16, Raster::RGBA16},
                                                {Raster::RF, Raster::RGF, Raster::RGBF, Raster::RGBAF}};
    const size_t voxelBytes = static_cast<size_t>(sampleBytes) * static_cast<size_t>(channels);
    const uint8_t* bytes = static_cast<const uint8_t*>(voxels);
    ProjectIO::Project project = ProjectIO::CreateProject(parent, name);
    project.Init(sampleBytes == 1   ? ProjectIO::UINT8
                 : sampleBytes == 2 ? ProjectIO::UINT16
                                    : ProjectIO::FLOAT,
                 static_cast<ProjectIO::Channels>(channels), block, 1, height);
    const int nodes = static_cast<int>(ProjectIO::BlocksPerFrame(8, height));
    for (int id = 0; id < nodes; ++id)
    {
        // The node's path from the root, and so its corner and stride.
        std::vector<int> path;
        for (int n = id; n > 0; n = (n - 1) / 8)
            path.push_back((n - 1) % 8);
        const int stride = 1 << (height - static_cast<int>(path.size()));
        glm::ivec3 origin(0);
        int depth = 0;
        for (auto child = path.rbegin(); child != path.rend(); ++child)
        {
            ++depth;
            origin += glm::ivec3(*child & 1, (*child >> 1) & 1, (*child >> 2) & 1) * block * (1 << (height - depth));
        }
        Raster raster = Raster::ConstructEmpty(k_types[sampleBytes == 4 ? 2 : sampleBytes - 1][channels - 1], block);
        for (int z = 0; z < block.z; ++z)
            for (int y = 0; y < block.y; ++y)
            {
                uint8_t* row = reinterpret_cast<uint8_t*>(raster.GetScanLinePtr(y, z));
                for (int x = 0; x < block.x; ++x)
                {
                    const glm::ivec3 p = origin + glm::ivec3(x, y, z) * stride;
                    const size_t index = (static_cast<size_t>(p.z) * padded.y + p.y) * padded.x + p.x;
                    std::memcpy(row + x * voxelBytes, bytes + index * voxelBytes, voxelBytes);
                }
            }
        const uint64_t w = raster.GetDataSize();
        if (!project.AddBlock(raster, 0, id, project.GetReserver().Reserve(2 * (w + w / 255) + 32), false))
            return std::string();
    }
    if (fill)
        fill(project);
    if (estimate)
    {
        // The blocks' writes first: a read of a block still on its way
        // counts as failed.
        project.Wait();
        project.EstimateHistogram();
    }
    project.FinilizeConversion();
    return project.GetStatus() == ProjectIO::PS_CONVERSION_DONE ? parent + "/" + name + "/" + name + ".orv"
                                                               : std::string();
}

inline std::string WriteVolumeProject(const std::string& parent, const std::string& name, const uint16_t* voxels,
                                      const glm::ivec3& padded, const glm::ivec3& block, int height)
{
    return WriteVolumeProject(parent, name, voxels, 2, 1, padded, block, height);
}
} // namespace OctreeTest
